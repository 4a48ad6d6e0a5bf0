#pragma once
// Descriptors: the raw 8 bytes of a segment cache and its decoded fields.
#include "machine/CPU_Common.h"

namespace CPU_X86 {

// Fills DPL, flags, Base and Limit (segments and TSS/LDT) or the gate target from the raw bytes.
void DecodeDescriptor(tSegmentCache& S);
// Rebuilds the raw bytes from the decoded fields.
void EncodeDescriptor(tSegmentCache& S);

}  // namespace CPU_X86
