// The measuring steps the run makes before a pass: the vision search and the height
// measurement. Neither is built yet: every item answers that it has no vision node and no
// height node, and the run goes straight on to the item's path.
#include "app/planning/engine/GraphNcDataEng.h"

int CGraphNcDataEng::visionFind(int /*itemIndex*/) { return 1; }

int CGraphNcDataEng::heightMeasure(int /*itemIndex*/) { return -1; }
