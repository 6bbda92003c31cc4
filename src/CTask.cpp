/*
 * Defines CTask's destructor out of line, with the compiler's default behaviour.
 */
#include "src/CTask.h"

CTask::~CTask() = default;
