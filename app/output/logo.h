// Logos, barcodes and printed QR codes.
#pragma once

void ExternalLogoInit(int which);
