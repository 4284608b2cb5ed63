// Screen layout, colours and key geometry of the register screen, and its drawing.
#pragma once

void POS_Init();
void POS_InitColors();
void POS_VgaPalette();
void POS_DrawScreen();
// The subtotal line of the register screen and the customer display's total.
void POS_Subtotal();
