// Serial customer and operator displays.
#pragma once

void ExCustCmd(int cmd);
