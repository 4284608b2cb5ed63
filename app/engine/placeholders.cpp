// Neutral stand-ins for services of the transaction engine that are not built yet: each
// does nothing and returns the value that means "nothing there"; the Read of a file not
// built says so (NotBuilt), so that the PC link answers that it cannot serve the file.
// Every service of the transaction engine is built now.
