/*
 * Checks that the entry point keeps an existing QApplication instead of making one, and that a
 * fresh Corvane starts with no controller.
 */
#include "app/Corvane.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

TEST(Corvane, EntryLeavesAnExistingApplicationAndDeletesNoController) {
    QApplication* existing = qApp;
    EXPECT_FALSE(createHostApplication(nullptr));
    EXPECT_EQ(qApp, existing);
    Corvane client;
    EXPECT_EQ(client.controller(), nullptr);
}

} // namespace
