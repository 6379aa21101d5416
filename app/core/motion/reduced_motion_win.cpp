/*
 * Reports the opposite of the Windows client-area animation setting, or false if the query fails.
 */
#include <windows.h>

bool platformReducesMotion()
{
    BOOL animate = TRUE;
    if (!SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &animate, 0))
        return false;
    return !animate;
}
