// Folded lines: per peer and place the first is written, the repeats within the fold are counted,
// and the next one written after it says how many were left out.
#include "core/zu_log_fold.h"

#include <gtest/gtest.h>

#include <string>

#include "nv_log.h"

namespace {

using namespace nv_test;

void refuse(const char *peer, int n)
{
    ZU_LOG_FOLDED(ZU_LOG_WARN, peer, "Refused frame %d from %s", n, peer);
}

void other_place(const char *peer)
{
    ZU_LOG_FOLDED(ZU_LOG_ERROR, peer, "Something else from %s", peer);
}

TEST(zu_log_fold, repeats_are_counted_per_peer_and_place_then_named)
{
    log_capture log;
    zu_log_fold_reset(1);
    for (int n = 0; n < 50; ++n)
        refuse("10.0.0.9", n);
    refuse("10.0.0.7", 0);
    other_place("10.0.0.9");
    EXPECT_EQ(log.count("[WARN] Refused frame 0 from 10.0.0.9"), 1u);
    EXPECT_EQ(log.count("Refused frame"), 2u) << "one line per peer";
    EXPECT_EQ(log.count("[ERROR] Something else from 10.0.0.9"), 1u) << "another place folds apart";

    // Once the fold is over, the next line names the ones left out.
    int n = 50;
    EXPECT_TRUE(wait_until([&] {
        refuse("10.0.0.9", n++);
        return log.count("Refused frame") == 3;
    }, 5s));
    const std::string last = log.lines().back();
    EXPECT_NE(last.find("[WARN] Refused frame "), std::string::npos) << last;
    EXPECT_NE(last.find(" more like this from 10.0.0.9)"), std::string::npos) << last;
    EXPECT_GE(std::stoi(last.substr(last.rfind('(') + 1)), 49) << last;
    zu_log_fold_reset();
}

TEST(zu_log_fold, filtered_levels_cost_nothing_and_count_nothing)
{
    log_capture log(ZU_LOG_ERROR);
    zu_log_fold_reset(1);
    refuse("10.0.0.9", 1);
    other_place("10.0.0.9");
    EXPECT_EQ(log.count("Refused frame"), 0u);
    EXPECT_EQ(log.count("Something else"), 1u);
    zu_log_fold_reset();
}

}  // namespace
