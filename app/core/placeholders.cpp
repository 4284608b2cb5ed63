// Neutral stand-ins for services of the register runtime that are not built yet: each does
// nothing and returns the value that means "nothing there". None are left at present.
