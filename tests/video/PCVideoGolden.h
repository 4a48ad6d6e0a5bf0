#pragma once
// The fake PC's screen against a golden picture.
#include <string>

#include "Golden.h"
#include "video/PCVideoTestSupport.h"

namespace pcvideo {

// Renders and compares the picture (the mode's Width x Height) with tests/golden/Name, or
// writes it there under QUORVANE_UPDATE_GOLDEN. Empty when equal.
inline std::string CheckPicture(tFakePC& PC, const std::string& Name) {
  if (!PC.Render()) return "the adapter renders nothing";
  return testsupport::CheckGolden(Name, *videotest::Picture(*PC.Adapter, *PC.Bitmap));
}

}  // namespace pcvideo
