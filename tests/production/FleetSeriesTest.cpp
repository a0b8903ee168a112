// What the fleet link decides without a server: which generators share a series, the link
// IDs a block can give, the TX.ini keys, the URLs a station refuses; and a station given a
// URL it cannot use stops Go and says why (in the Windows build: no fleet database at all).
#include <gtest/gtest.h>

#include <fstream>

#include "Db.h"
#include "EmulatedRx.h"
#include "Records.h"
#include "presenter/StationFixture.h"
#include "production/FleetDatabase.h"
#include "production/FleetLink.h"

namespace korvel {
namespace {

TProdSN Serial(bool date, int fixCount, int64_t fix, int64_t start) {
  TProdSN sn;
  sn.SetIsSN(true);
  sn.SetIsDate(date);
  sn.SetFixSNByteCount(fixCount);
  sn.SetFixSN(fix);
  sn.SetIncInitSN(start);
  return sn;
}

TEST(FleetSeries, TwoGeneratorsShareASeriesExactlyWhenTheirNumbersCanCollide) {
  const TProdSN base = Serial(true, 2, 0x4B37, 1);
  const struct {
    const char* what;
    GeneratorSlot slot;
    TProdSN sn;
    bool same;
  } cases[] = {
      {"another start value", GeneratorSlot::RxSN, Serial(true, 2, 0x4B37, 500), true},
      {"ASCII or hex display of the same bytes", GeneratorSlot::RxSN,
       [] {
         TProdSN sn = Serial(true, 2, 0x4B37, 1);
         sn.SetIsFixAscii(false);
         return sn;
       }(),
       true},
      {"the TX generator", GeneratorSlot::TxSN, Serial(true, 2, 0x4B37, 1), false},
      {"another fixed part", GeneratorSlot::RxSN, Serial(true, 2, 0x4B38, 1), false},
      {"no date", GeneratorSlot::RxSN, Serial(false, 4, 0x4B37, 1), false},
      {"other byte counts", GeneratorSlot::RxSN, Serial(true, 1, 0x37, 1), false},
  };
  const FleetSeries reference = SerialSeries(GeneratorSlot::RxSN, base);
  EXPECT_EQ(reference.maxValue, 0xFFFF);
  for (const auto& c : cases)
    EXPECT_EQ(SerialSeries(c.slot, c.sn).key == reference.key, c.same) << c.what;

  TProdRFID custom;
  custom.SetIsRandom(false);
  custom.SetIncInitRFID(0x323334);
  TProdRFID random;
  // Random and custom IDs of one generator are one series: either could give the other's.
  EXPECT_EQ(LinkIdSeries(GeneratorSlot::RxRFID, custom).key,
            LinkIdSeries(GeneratorSlot::RxRFID, random).key);
  EXPECT_TRUE(LinkIdSeries(GeneratorSlot::RxRFID, random).pool);
  EXPECT_NE(LinkIdSeries(GeneratorSlot::RxRFID, custom).key,
            LinkIdSeries(GeneratorSlot::TxRFID, custom).key);
}

// A block hands out exactly the IDs the custom generator itself would, in its order.
TEST(FleetSeries, ABlockOfLinkIdsGivesWhatTheGeneratorGives) {
  for (int64_t counter : {int64_t(0), int64_t(0x0FFFF0), int64_t(0x10FFF0), int64_t(0x115555),
                          int64_t(0x28FFFE), int64_t(0x5A5A00), int64_t(0xFFFF00)}) {
    TProdRFID generator;
    generator.SetIsRandom(false);
    generator.SetIncCurrentRFID(int32_t(counter - 1));
    for (int unit = 0; unit < 300; ++unit) {
      const int64_t expected = uint32_t(generator.NextRFID()) & kLinkIdMask;
      const int64_t offered = CustomLinkIdFrom(int64_t(uint32_t(generator.IncPrevRFID()) + 1));
      if (offered < 0) break;  // past FFFFFF: the series has no more
      ASSERT_EQ(offered, expected) << std::hex << counter << " unit " << unit;
      generator.Commit(int32_t(expected));
    }
  }
  EXPECT_EQ(CustomLinkIdFrom(0x1000000), -1);
}

TEST(FleetSeries, AStationRefusesAUrlWithAPasswordOrThatIsNone) {
  const struct {
    std::string url;
    const char* problem;  // the start of what is said; null: none
  } cases[] = {
      {"postgresql://line3@db.factory/korvel?sslmode=verify-full", nullptr},
      {"postgres:///korvel?host=/run/postgresql&user=line3", nullptr},
      {"postgresql://line3:secret@db.factory/korvel", "the fleet database URL holds a password"},
      {"postgresql://db.factory/korvel?user=line3&password=secret",
       "the fleet database URL holds a password"},
      {"postgresql://db.factory/korvel?password=secret", "the fleet database URL holds a password"},
      {"db.factory/korvel", "db.factory/korvel is not a fleet database URL"},
      {"Z:\\records\\production.db", "Z:\\records\\production.db is not a fleet database URL"},
  };
  for (const auto& c : cases) {
    const std::string said = FleetUrlProblem(c.url).English();
    if (!c.problem)
      EXPECT_EQ(said, "") << c.url;
    else
      EXPECT_EQ(said.rfind(c.problem, 0), 0u) << c.url << ": " << said;
  }
  EXPECT_TRUE(IsFleetUrl("postgres://x"));
  EXPECT_FALSE(IsFleetUrl("production.db"));
}

TEST(FleetSeries, TheCompanionReadsDurationsAndSerialsAsTyped) {
  const struct {
    const char* text;
    std::optional<int64_t> seconds;
  } durations[] = {{"3600", 3600},       {"90s", 90},         {"45m", 2700},
                   {"24h", 86400},       {"7d", 604800},      {"0", std::nullopt},
                   {"1w", std::nullopt}, {"h", std::nullopt}, {"", std::nullopt},
                   {"-5m", std::nullopt}};
  for (const auto& d : durations) EXPECT_EQ(ParseDuration(d.text), d.seconds) << d.text;
  EXPECT_EQ(SerialKey("3555-4b37-0001"), "35554B370001");
  EXPECT_EQ(SerialKey("35554B370001"), "35554B370001");
  EXPECT_EQ(SerialKey("3555-4B37-001"), "");
  EXPECT_EQ(SerialKey("3555-4B37-000G"), "");
}

TEST(FleetSeries, TheRecordSectionOfTxIniNamesTheDatabaseStationAndLease) {
  const struct {
    const char* record;
    std::string url, station;
    int lease;
  } cases[] = {
      {"", "", "", kDefaultLease},
      {"Url=postgresql://line3@db/korvel\r\nStation=LINE3\r\nLease=250\r\n",
       "postgresql://line3@db/korvel", "LINE3", 250},
      {"Lease=0\r\n", "", "", kDefaultLease},
      {"Lease=100001\r\n", "", "", kDefaultLease},
      {"Lease=1\r\n", "", "", 1},
  };
  for (const auto& c : cases) {
    const IniFile ini = IniFile::FromBytes(std::string("[TX]\r\n[Record]\r\n") + c.record);
    Settings settings;
    VidPidTableType table{};
    (void)LoadSettingsFrom(ini, settings, table, nullptr);
    EXPECT_EQ(settings.RecordUrl, c.url) << c.record;
    EXPECT_EQ(settings.RecordStation, c.station) << c.record;
    EXPECT_EQ(settings.RecordLease, c.lease) << c.record;
  }
}

class FleetRefusalTest : public StationTest {};

TEST_F(FleetRefusalTest, AStationGivenAUrlItCannotUseStopsGoAndSaysWhy) {
  std::ofstream(dir.path / "TX.ini", std::ios::binary)
      << "[TX]\r\n[Record]\r\nUrl=postgresql://line3:secret@db.factory/korvel\r\n";
  StationEnvironment env = Environment();
  Station station(env, view);
  StationPresenter& s = station.Presenter();
  s.FormCreate({});
  s.FormActivate();
  auto rx = std::make_shared<EmulatedRx>(host);
  auto tx = std::make_shared<EmulatedTx>();
  rx->SetTx(tx);
  tx->SetPowered(true, host.TickCount());
  platform.Attach(rx);
  host.RunFor(5500);
  ASSERT_TRUE(s.View()["btnGo"].enabled);
  s.btnGoClick();
  EXPECT_EQ(station.Go().LastRun().stage, RunStage::Refused);
  ASSERT_FALSE(view.messages.empty());
  // This build either has no fleet database at all, or refuses the password in TX.ini.
  const std::string why = FleetDatabaseAvailable() ? "the fleet database URL holds a password"
                                                   : "fleet database not available in this build";
  EXPECT_NE(view.messages.back().find("Nothing was written to the unit: " + why), std::string::npos)
      << view.messages.back();
  const FleetStatus status = station.Production().Fleet();
  EXPECT_TRUE(status.configured);
  EXPECT_FALSE(status.online);
  EXPECT_EQ(status.why.English().rfind(why, 0), 0u) << status.why;
  EXPECT_EQ(FleetStatusLine(status).English(), "fleet offline, 0 numbers left");
  // Nothing was numbered: no row in the local record either.
  EXPECT_EQ(station.Production().Record().Rows("")->size(), 0u);
}

}  // namespace
}  // namespace korvel
