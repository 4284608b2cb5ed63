// ID-reader accounts.
#pragma once

// Main-loop step: an account read by the ID-card reader.
void IDR_handleAccount();
