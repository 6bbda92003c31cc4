/*
 * Defines the virtual destructor, so deleting through a CTask pointer destroys the derived task.
 */
#include "src/engine/CTask.h"

CTask::~CTask() = default;
