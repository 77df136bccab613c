/*
 * Builds and releases the immutable result sets: create wraps the parts in a shared pointer
 * through the private passkey, empty keeps one shared blank set, and the destructor hands the
 * rows' memory back to the pool.
 */
#include "QuorvantaApp/model/search/ResultSet.h"

#include "QuorvantaApp/model/volume/VolumeState.h"

namespace quorvanta::app {

std::shared_ptr<const ResultSet> ResultSet::create(Volumes vols, RowList rows, std::int64_t hitVolumes,
                                                   std::vector<std::string> terms, bool resetScroll) {
    return std::make_shared<const ResultSet>(Passkey{}, std::move(vols), std::move(rows), hitVolumes, std::move(terms),
                                             resetScroll);
}

const std::shared_ptr<const ResultSet>& ResultSet::empty() {
    static const std::shared_ptr<const ResultSet> shared = create({}, {}, 0, {}, false);
    return shared;
}

ResultSet::ResultSet(Passkey, Volumes vols, RowList rows, std::int64_t hitVolumes,
                     std::vector<std::string> terms, bool resetScroll)
    : vols_(std::move(vols)),
      rows_(std::move(rows)),
      hitVolumes_(hitVolumes),
      terms_(std::move(terms)),
      resetScroll_(resetScroll) {}

// resetScroll serves as recycle's userAsked, so only sets that reset the scroll add memory to the
// pool.
ResultSet::~ResultSet() { std::move(rows_).recycle(resetScroll_); }

}  // namespace quorvanta::app
