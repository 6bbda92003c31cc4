// The settings live in settings/; this path stays valid for code that includes it.
#pragma once

#include "settings/LocalSettings.h"
