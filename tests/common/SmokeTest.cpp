/*
 * Checks that noon of the epoch date is day number 0.5.
 */
#include <gtest/gtest.h>
#include "common/DateTimeUtil.h"
TEST(DayNumber, Epoch) { EXPECT_DOUBLE_EQ(DayNumber(QDateTime(QDate(1899, 12, 30), QTime(12, 0))), 0.5); }
