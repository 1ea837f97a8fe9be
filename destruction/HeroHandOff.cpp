#include "destruction/HeroHandOff.h"

std::wstring HandHeroesToShatter(TimeValue, INode*, const TnFrameRange&, std::vector<INode*>&) {
  return std::wstring();
}
