// Clock jobs: the once-a-second check of the main loop, time records and time keys.
#pragma once

void CheckTime();
