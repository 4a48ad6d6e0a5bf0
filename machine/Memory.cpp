#include "machine/Memory.h"

#include "machine/FDC.h"
#include "machine/PIC_I8259A.h"
#include "machine/TIMER_I8253.h"

// Out of line so that the owned devices are complete types where they are freed.
tMemory::tMemory() = default;
tMemory::tMemory(tComputer_I8080_Korvet* AOwner) : Owner(AOwner) {}
tMemory::~tMemory() = default;
