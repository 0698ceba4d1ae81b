// The module's load and unload notification: there is nothing to set up or
// tear down.
#include "ilbm_filter.h"

#if defined(_WIN32)
#include <windows.h>
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#else
extern "C" FLT_EXPORT int32_t DllMain(void *, uint32_t, void *) { return 1; }
#endif
