// OpenGL entry points looked up at run time in the current context's driver.
#pragma once

// The address of the named GL function, or none. A non-null address alone
// does not mean the driver supports it: callers check the extension string.
void* gl_proc_address(const char* name);
