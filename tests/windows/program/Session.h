#pragma once

// Steps most tests of the program share.

#include "Program.h"
#include "Standin.h"
#include "Texts.h"

#include "mainDesign.h"

#include <gtest/gtest.h>

namespace program {

// Connected with SQL Server authentication as sa; the list read.
inline void connect(Program& p, const Standin& server) {
    const auto told = p.configure(server.address(), L"sa", w(password));
    ASSERT_EQ(told.size(), 1u);
    ASSERT_EQ(told[0].text, connected);
}

// Connected and `database` chosen.
inline void ready(Program& p, const Standin& server, const std::wstring& database) {
    ASSERT_NO_FATAL_FAILURE(connect(p, server));
    p.choose(database);
    ASSERT_EQ(p.text(p.main(mainDesign::cbb_database)), database);
}

// Captioned "提示", an icon, only OK.
inline void expectNotice(const MessageSeen& m) {
    EXPECT_EQ(m.caption, notice);
    EXPECT_TRUE(m.hasIcon);
    EXPECT_EQ(m.buttons, std::vector<int>{IDOK});
}

// Every control the work disabled is usable again.
inline bool controlsBack(const Program& p) {
    for (int id : {mainDesign::btn_config, mainDesign::grp_db, mainDesign::cbb_database,
                   mainDesign::btn_do, mainDesign::btn_close})
        if (!p.enabled(p.main(id)))
            return false;
    return true;
}

inline bool controlsLocked(const Program& p) {
    for (int id : {mainDesign::btn_config, mainDesign::grp_db, mainDesign::cbb_database,
                   mainDesign::btn_do, mainDesign::btn_close})
        if (p.enabled(p.main(id)))
            return false;
    return true;
}

} // namespace program
