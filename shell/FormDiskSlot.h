#pragma once
// The disk manager window took this slot's place.
#include "shell/FormDisk.h"
