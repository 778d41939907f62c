#pragma once
// A beacon on a clock the test moves, reporting to an in-process collector
// on 127.18.0.1. The beacon's timers are left to call in only when armed
// (their first call comes at once); the test makes the later calls itself.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CRptInfo.h"
#include "RptTestCollector.h"
#include "RptTestUtil.h"

namespace rpttest {

constexpr const char* kIp = "127.18.0.1";

class RptBeaconTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QaxSettings::Reset();
        m_col = std::make_unique<CRptTestCollector>(kIp);
        ASSERT_GT(m_col->Port(), 0);
        PointEndpoints(kIp, m_col->Port());
    }

    std::unique_ptr<CRptInfo> Make() { return std::make_unique<CRptInfo>(m_ctl.Hooks()); }

    // Begins a play of addr (with further pairs) and waits for the report
    // of its start.
    void Begin(CRptInfo& b, const std::string& addr, const std::string& more = "")
    {
        size_t n = m_col->Count();
        ASSERT_EQ(SetText(b, "SetGSInfor:state=" + addr + "+beginload" + more), 1);
        ASSERT_TRUE(m_col->WaitCount(n + 1)) << "no report of the play's start";
    }

    // Ends loading of addr and waits for its report, which the beacon's
    // sender sends after the call returned.
    void EndLoad(CRptInfo& b, const std::string& addr, const std::string& more = "")
    {
        size_t n = m_col->Count();
        ASSERT_EQ(SetText(b, "SetGSInfor:state=" + addr + "+endload" + more), 1);
        ASSERT_TRUE(m_col->WaitCount(n + 1)) << "no report at the end of loading";
    }

    // Waits until the sender has sent every report the texts brought about
    // (answered or given up): what the collector holds then is all of them.
    bool Settle(CRptInfo& b)
    {
        return WaitFor([&] { return b.QueuedReports() == 0; });
    }

    // Calls the report timer at the current (test) time until the collector
    // holds n reports. Calls are idempotent for one moment, so repeating
    // one that met a report still under way is safe.
    bool TickUntil(CRptInfo& b, size_t n)
    {
        return WaitFor([&] {
            if (m_col->Count() >= n)
                return true;
            b.OnTimer(CRptInfo::TIMER_REPORT);
            return m_col->Count() >= n;
        });
    }

    std::string Last() { return m_col->Requests().back(); }

    stTestControl m_ctl;
    std::unique_ptr<CRptTestCollector> m_col;
};

} // namespace rpttest
