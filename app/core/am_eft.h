// The fields of the application memory AM (see am.h) of the payment terminals. New
// payment-terminal settings go here.
#pragma once

#include "app/core/memory.h"

inline constexpr AmU32<3913> AM_ZvtPassword;
