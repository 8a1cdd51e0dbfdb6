#pragma once
// Joining imported primitives into contours, and the clean-up of contour lists around it.
//
// Two partner searches give the same contours, element by element:
// - Indexed: open ends filed by x/y cells of the tolerance (every hit checked on all six axes)
//   find the nearest earlier open chain an end meets, and stay current as chains grow, close or
//   go; a bounds index gives the duplicated-contour step a candidate set that holds every pair it
//   accepts, and the cells the contours' paths pass through give the covered-contour step the
//   contours a point of a contour's path can lie on (boxes that hold other boxes are many in a
//   drawing of crossing lines; paths a point lies on are few). Until the merging is done, chains
//   are linked element nodes that join in constant time; only the chains that remain become
//   contours. Near-linear in the input, with flat tables and passes in memory order (large
//   imports do not fit in the cache). The long loops tick the thread's LoadProgress, whose
//   cancel stops them (LoadCancelled; what the step made is deleted).
// - Pairwise: the plain loops over all earlier contours and all pairs, quadratic; the reference
//   the indexed search is tested against.
// Lists hold owned contours; what a step removes it deletes.
#include <memory>
#include <vector>

class CGlyContour;
class IEditableGlyph;
struct ImportGraphSetting;

enum class JoinSearch { Indexed, Pairwise };

namespace importjoin {

// The whole joining of CGraphManager::joinPrimitives with the given settings; new contours are
// appended to `out`, `primitives` ends empty.
void joinPrimitives(std::vector<std::unique_ptr<IEditableGlyph>>& primitives, std::vector<CGlyContour*>& out,
                    const ImportGraphSetting& settings, JoinSearch search);

// Deletes each open contour lying on another contour whose bounds hold it.
bool removeCoveredOpenContours(std::vector<CGlyContour*>& list, double tol, JoinSearch search);
// CGraphManager::closeAndJoinContours.
bool closeAndJoinContours(std::vector<CGlyContour*>& list, double tol, JoinSearch search);

}  // namespace importjoin
