#pragma once
#include <QList>
#include <memory>
#include <optional>

class NuvolanCamera;

// The result of reading a quad-view access-point scan.
// totalQuadViewScan 0: no result (and no list); >= 1: a complete scan whose
// list (possibly empty: then the total is 1) holds records with only wifiId set.
struct QuadView {
    long totalQuadViewScan = 0;
    std::optional<QList<std::shared_ptr<NuvolanCamera>>> quadViewScanList;
};
