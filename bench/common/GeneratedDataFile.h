#pragma once

// A laboratory's data file as it grows over the years, generated at any size with the same shape: 200
// counters (the first, A001, with 5,000 counts at every size), a reference slide for every 100 counts
// (10,000 at a million) whose counts form their sets, 20 years of dates. A count costs the audit the
// same work at every size: each slide has as many counts to set, each counter as many PVs to mean. The derived values (densities, set numbers, reference values,
// PVs, rolling means, PV percentages) are left empty, as in a file that has never been audited.

#include "core/datafile/Schema.h"
#include "platform/db/Database.h"

#include <QString>
#include <algorithm>

namespace bench {

constexpr int GeneratedCounters = 200;
constexpr int CountsPerSlide = 100;
constexpr int BigCounterCounts = 5000;
const QString BigCounter = QStringLiteral("A001");

inline int generatedSlides(int counts) {
    return std::max(1, counts / CountsPerSlide);
}

// A file of the given number of counts; of that many slides when slides is given.
inline void generateDataFile(const QString& path, int counts, int slides = 0) {
    if (slides < 1)
        slides = generatedSlides(counts);
    core::schema::createDataFile(path);
    auto database = db::Database::open(path);
    database->beginTrans();
    database->execute(
        QStringLiteral("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 199) "
                       "INSERT INTO Counters (id, Name, MicNo, Trainee, Current) "
                       "SELECT printf('C%03d', i), 'Counter ' || i, 'M1', 0, 1 FROM k"));
    database->execute(QStringLiteral("INSERT INTO Counters (id, Name, MicNo, Trainee, Current) VALUES (?, "
                                     "'Counter of many counts', 'M1', 0, 1)"),
                      {BigCounter});
    database->execute(
        QStringLiteral("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < ?) "
                       "INSERT INTO Slides (SlideNo, SlideID, SlideType, Rules, InitialCounts, Useable) "
                       "SELECT i, 'S' || i, i % 3, 1, 10, 0 FROM k"),
        {slides});
    // Every (counts / 5000)th count is the big counter's; the others go round the other counters. Slides
    // are visited in a scattered order, dates run over 20 years in count order, and a few counts are
    // recounts or trainees' counts.
    database->execute(
        QStringLiteral(
            "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < ?1) "
            "INSERT INTO CountData (CountNo, SlideNo, Counter, WeekNo, DateCounted, Area, NoOfFields, "
            "Fibres, "
            "Status) SELECT i, 1 + (i * 7919) % ?2, "
            "CASE WHEN i % (?1 / ?3) = 0 THEN ?4 ELSE printf('C%03d', 1 + i % 199) END, "
            "1 + (i * 52 / ?1) % 52, date('2005-01-01', '+' || (i * 7300 / ?1) || ' days'), 0.00785, "
            "50 + i % 51, 10 + (i * 37) % 60 + (i * 7919) % ?2 % 40, "
            "CASE WHEN i % 97 = 0 THEN 2 WHEN i % 89 = 0 THEN 4 ELSE 0 END FROM k"),
        {counts, slides, BigCounterCounts, BigCounter});
    database->commitTrans();
    database->close();
}

} // namespace bench
