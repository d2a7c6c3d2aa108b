#pragma once

#include "fmain.h"
#include "mmessage.h"
#include "testfiles.h"
#include "testuserinteraction.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>
#include <vector>

// A program directory of its own (harvix.dat, harvix.ini), recorded message boxes, and the
// window made, loaded and shown as the program does it.
class HarvixWindow : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    void writeSites(const QStringList &all, const QStringList &leech = {}) const;
    // Makes, loads and shows the window, as the program does.
    harvix::FMain &open();
    // The log's lines, in order.
    QStringList log() const;
    // The idle state: inputs on with a border, status off without one, progress 0, the
    // result list shown, the normal pointer.
    void expectIdle() const;

    template <typename T>
    T *control(const char *name) const
    {
        T *found = window->findChild<T *>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    TestDir dir;
    std::vector<ShownMessage> messages;
    TestUserInteraction desktop; // records the messages; a test may set the clock
    std::unique_ptr<harvix::FMain> window;
};
