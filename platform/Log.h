// The diagnostic log: every line of the program goes to easylogging++'s logger "default" at
// level Info. Messages start with a space; wide strings are narrowed (platform::Narrow) before
// they are streamed.
#pragma once

#include <easylogging++.h>

#define BL_LOG LOG(INFO)
