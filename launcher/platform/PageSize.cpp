/*
 * Asks the operating system for its memory page size, falling back to 4096 when the POSIX query
 * gives no positive value.
 */
#include "PageSize.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

int SystemPageSize()
{
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return int(info.dwPageSize);
#else
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? int(size) : 4096;
#endif
}
