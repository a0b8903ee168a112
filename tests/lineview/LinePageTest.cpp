// The page's answers without a network: parameters refused with 400 in the reader's language,
// the JSON other tools read, the CSV, escaping of record texts, and the report file.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "LineFixture.h"
#include "Next.h"
#include "Report.h"
#include "lineview/LineAssets.h"
#include "lineview/LinePage.h"
#include "platform/AtomicFile.h"
#include "production/FleetDatabase.h"

namespace korvel {
namespace {

using Json = nlohmann::json;

TEST(LineQuery, ParametersAreCheckedAndRefusedInTheLanguageAsked) {
  const LocalDate today{2026, 12, 8};
  struct Case {
    WebParams params;
    std::string accept;
    const char* since;  // null: refused
    const char* until;
    const char* said;  // a part of the refusal
  };
  const Case cases[] = {
      {{}, "", "2026-12-08", "2026-12-08", nullptr},
      {{{"since", "2026-12-01"}}, "", "2026-12-01", "2026-12-08", nullptr},
      {{{"since", "2027-01-05"}}, "", "2027-01-05", "2027-01-05", nullptr},
      {{{"until", "2026-11-30"}}, "", "2026-11-30", "2026-11-30", nullptr},
      {{{"since", "2026-12-09"}, {"until", "2026-12-01"}},
       "",
       nullptr,
       nullptr,
       "since 2026-12-09 is after until 2026-12-01"},
      {{{"since", "2026-02-30"}}, "", nullptr, nullptr, "since takes a date as YYYY-MM-DD"},
      {{{"until", "yesterday"}}, "", nullptr, nullptr, "not 'yesterday'"},
      {{{"sinse", "2026-12-01"}}, "", nullptr, nullptr, "unknown parameter 'sinse'"},
      {{{"since", "2026-12-01"}, {"since", "2026-12-02"}}, "", nullptr, nullptr, "given twice"},
      {{{"lang", "fr"}}, "", nullptr, nullptr, "lang takes en, zh-TW or zh-CN, not 'fr'"},
      {{{"limit", "0"}}, "", nullptr, nullptr, "limit takes a whole number from 1 to 1000"},
      {{{"limit", "1001"}}, "", nullptr, nullptr, "not '1001'"},
      {{{"limit", "-5"}}, "", nullptr, nullptr, "not '-5'"},
      {{{"step", ""}}, "", nullptr, nullptr, "not an empty text"},
      // Said in the language asked for, by the parameter or by the browser.
      {{{"lang", "zh-TW"}, {"since", "x"}}, "", nullptr, nullptr, "須為 YYYY-MM-DD 格式的日期"},
      {{{"since", "x"}}, "zh-CN,zh;q=0.9", nullptr, nullptr, "须为 YYYY-MM-DD 格式的日期"},
  };
  for (const Case& c : cases) {
    WebReply refusal;
    const auto query = ParseLineQuery(c.params, c.accept, today, refusal);
    const std::string shown =
        c.params.empty() ? "(none)" : c.params[0].first + "=" + c.params[0].second;
    if (c.since) {
      ASSERT_TRUE(query) << shown << ": " << refusal.body;
      EXPECT_EQ(IsoDateText(query->period.since), c.since) << shown;
      EXPECT_EQ(IsoDateText(query->period.until), c.until) << shown;
    } else {
      ASSERT_FALSE(query) << shown;
      EXPECT_EQ(refusal.status, 400) << shown;
      EXPECT_EQ(refusal.contentType, "text/plain; charset=utf-8");
      EXPECT_NE(refusal.body.find(c.said), std::string::npos) << shown << ": " << refusal.body;
    }
  }
  WebReply refusal;
  const auto stepped = ParseLineQuery({{"step", "TX EEPROM # write not confirmed"}, {"limit", "7"}},
                                      "", today, refusal);
  ASSERT_TRUE(stepped);
  EXPECT_EQ(stepped->step, "TX EEPROM # write not confirmed");
  EXPECT_EQ(stepped->limit, 7);
}

TEST(LineQuery, TheBrowsersLanguageIsItsFavouriteOfTheThree) {
  const std::pair<const char*, TLanguateKind> cases[] = {
      {"", lkEng},
      {"fr-FR,fr;q=0.9", lkEng},
      {"zh-TW,zh;q=0.9,en-US;q=0.8", lkCht},
      {"zh-HK", lkCht},
      {"zh-Hant-TW", lkCht},
      {"zh-CN", lkChs},
      {"zh", lkChs},
      {"en;q=0.5, zh-tw;q=0.8", lkCht},
      {"de, en-GB;q=0.7, zh-CN;q=0.3", lkEng},
      {"zh-TW;q=0", lkEng},
  };
  for (const auto& [header, kind] : cases) EXPECT_EQ(LanguageOfBrowser(header), kind) << header;
}

class LinePageTest : public test::LineReadersFixture {
 protected:
  void SetUp() override {
    LineReadersFixture::SetUp();
    // Station names and reasons are data: whatever they hold is shown, never run.
    Run(Today(9, 12), "<b>LINE4</b>", "RXS", "FAIL", "<script>alert(1)</script> & \"quoted\"");
  }
  LineSite Site() {
    const std::string where = Where();
    return LineSite([where] { return OpenLineRecord(where); }, [] { return Now(); }, 600);
  }
  static std::string EmbeddedData(const std::string& html) {
    const std::string open = "<script type=\"application/json\" id=\"line-data\">";
    const size_t from = html.find(open);
    const size_t to = html.find("</script>", from);
    if (from == std::string::npos || to == std::string::npos) return {};
    return html.substr(from + open.size(), to - from - open.size());
  }
};

TEST_P(LinePageTest, SummaryJsonGivesEachStationAndTheTotal) {
  const WebReply reply = Site().Get("/api/summary.json", {}, "");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.contentType, "application/json");
  const Json j = Json::parse(reply.body);
  EXPECT_EQ(j["period"]["since"], "2026-12-08");
  EXPECT_EQ(j["period"]["until"], "2026-12-08");
  EXPECT_EQ(j["total"]["units"], 9);
  EXPECT_EQ(j["total"]["fail"], 4);
  ASSERT_EQ(j["stations"].size(), 4u);
  const Json& line1 = j["stations"][1];
  EXPECT_EQ(line1["station"], "LINE1");
  EXPECT_EQ(line1["units"], 5);
  EXPECT_EQ(line1["pass"], 3);
  EXPECT_EQ(line1["fail"], 3);
  EXPECT_DOUBLE_EQ(line1["first_pass_yield"].get<double>(), 0.5);
  EXPECT_DOUBLE_EQ(line1["final_yield"].get<double>(), 0.75);
  EXPECT_DOUBLE_EQ(line1["units_per_hour"].get<double>(), 1.5);
  EXPECT_EQ(line1["last_unit"]["result"], "RUNNING");
  EXPECT_EQ(line1["last_unit"]["seconds_ago"], 300);
  const Json& line3 = j["stations"][3];
  EXPECT_EQ(line3["station"], "LINE3");
  EXPECT_TRUE(line3["first_pass_yield"].is_null());
  EXPECT_TRUE(line3["units_per_hour"].is_null());
  EXPECT_TRUE(line3["stopped"].get<bool>());
  ASSERT_EQ(j["pareto"].size(), 3u);
  EXPECT_EQ(j["pareto"][0]["step"], "TX EEPROM # write not confirmed");
  EXPECT_EQ(j["pareto"][0]["count"], 2);
}

TEST_P(LinePageTest, UnitsComeNewestFirstAndABarsLinkListsItsUnits) {
  const LineSite site = Site();
  Json j = Json::parse(site.Get("/api/units.json", {{"limit", "3"}}, "").body);
  ASSERT_EQ(j["units"].size(), 3u);
  EXPECT_EQ(j["units"][0]["time"], "2026-12-08 09:12:00");
  EXPECT_EQ(j["units"][1]["result"], "RUNNING");
  EXPECT_EQ(j["units"][2]["rx_serial"], "RXD000001");

  j = Json::parse(
      site.Get("/api/units.json", {{"step", "TX EEPROM # write not confirmed"}}, "").body);
  ASSERT_EQ(j["units"].size(), 2u);
  EXPECT_EQ(j["units"][0]["reason"], "TX EEPROM 0x0D write not confirmed");
  EXPECT_EQ(j["units"][1]["reason"], "TX EEPROM 0x0C write not confirmed");
}

TEST_P(LinePageTest, CsvHasTheRecordsColumnsForThePeriodOrTheStep) {
  const LineSite site = Site();
  WebReply refusal;
  auto csv = [&](const WebParams& params) {
    const auto query = site.CsvQuery(params, "", refusal);
    EXPECT_TRUE(query) << refusal.body;
    auto reader = site.OpenForCsv(refusal);
    EXPECT_TRUE(reader) << refusal.body;
    std::string text;
    if (query && reader) {
      EXPECT_TRUE(WriteUnitsCsv(*reader, *query,
                                [&](const std::string& piece) { return text += piece, true; }));
    }
    return text;
  };
  const std::string today = csv({});
  EXPECT_EQ(today.rfind(RecordCsvHeader(), 0), 0u);
  EXPECT_EQ(std::count(today.begin(), today.end(), '\n'), 1 + 11);
  EXPECT_NE(today.find(",\"<script>alert(1)</script> & \"\"quoted\"\"\","), std::string::npos);
  const std::string step = csv({{"step", "link not back after reload"}, {"since", "2026-12-01"}});
  EXPECT_EQ(std::count(step.begin(), step.end(), '\n'), 2);
  EXPECT_NE(step.find(",RXC000001,"), std::string::npos);
  EXPECT_FALSE(site.CsvQuery({{"until", "2026-99-01"}}, "", refusal));
  EXPECT_EQ(refusal.status, 400);
}

TEST_P(LinePageTest, RecordTextsInThePageAreDataNeverMarkup) {
  const WebReply page = Site().Get("/", {{"lang", "zh-TW"}}, "en");
  ASSERT_EQ(page.status, 200) << page.body;
  EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
  EXPECT_NE(page.body.find("<html lang=\"zh-TW\">"), std::string::npos);
  EXPECT_EQ(page.body.find("<script>alert"), std::string::npos);
  EXPECT_EQ(page.body.find("<b>LINE4"), std::string::npos);
  EXPECT_NE(page.body.find("\\u003cscript\\u003ealert(1)\\u003c/script\\u003e \\u0026"),
            std::string::npos);
  // Served, the page's scripts come from the program, none inline but its data.
  EXPECT_NE(page.body.find("<script src=\"assets/chart.umd.min.js\"></script>"), std::string::npos);
  const Json data = Json::parse(EmbeddedData(page.body));
  EXPECT_EQ(data["words"]["fpy"], "首次通過率");
  EXPECT_EQ(data["units"]["units"][0]["station"], "<b>LINE4</b>");
  EXPECT_EQ(data["units"]["units"][0]["reason"], "<script>alert(1)</script> & \"quoted\"");
  EXPECT_TRUE(data["served"].get<bool>());
}

TEST_P(LinePageTest, PathsTheSiteDoesNotHaveAreNotFound) {
  const LineSite site = Site();
  for (const char* path : {"/admin", "/assets/", "/assets/../production.db", "/api/units.csv"}) {
    const WebReply reply = site.Get(path, {}, "");
    EXPECT_EQ(reply.status, 404) << path;
  }
  const WebReply chart = site.Get("/assets/chart.umd.min.js", {}, "");
  EXPECT_EQ(chart.status, 200);
  EXPECT_EQ(chart.contentType, "text/javascript; charset=utf-8");
  EXPECT_EQ(chart.body.rfind(std::string("/*!\n * Chart.js v") + kChartJsVersion, 0), 0u);
  EXPECT_EQ(site.Get("/api/summary.json", {{"since", "2026-12-32"}}, "").status, 400);
}

TEST_P(LinePageTest, TheReportIsOneFileWithEverythingInside) {
  std::ostringstream out, err;
  ReportOptions options;
  options.db = Where();
  options.html = dir.path / "line.html";
  options.since = "2026-12-07";
  options.until = "2026-12-08";
  options.lang = "zh-CN";
  ASSERT_EQ(RunReport(options, out, err), kExitDone) << err.str();
  const auto report = ReadWholeFile(options.html);
  ASSERT_TRUE(report);
  const std::string& html = report->bytes;
  EXPECT_EQ(html.find("src=\"assets/"), std::string::npos);
  EXPECT_NE(html.find(std::string("Chart.js v") + kChartJsVersion), std::string::npos);
  EXPECT_NE(html.find("document.getElementById('line-data')"), std::string::npos);
  EXPECT_EQ(html.find("<script>alert"), std::string::npos);
  const Json data = Json::parse(EmbeddedData(html));
  EXPECT_FALSE(data["served"].get<bool>());
  EXPECT_EQ(data["summary"]["total"]["units"], 10);
  // Each bar's units travel with the file: there is no server to ask.
  EXPECT_EQ(data["units_by_step"]["TX EEPROM # write not confirmed"]["units"].size(), 2u);
  EXPECT_EQ(data["words"]["fy"], "最终良率");

  // It replaces an earlier report, but nothing else.
  std::ofstream(dir.path / "notes.txt") << "keep";
  options.html = dir.path / "notes.txt";
  EXPECT_EQ(RunReport(options, out, err), kExitUsage);
  EXPECT_EQ(ReadWholeFile(options.html)->bytes, "keep");
  options.html = dir.path / "line.html";
  options.since = "2026-12-09";
  EXPECT_EQ(RunReport(options, out, err), kExitUsage);
  EXPECT_NE(err.str().find("is after until"), std::string::npos) << err.str();
  options.since = "";
  options.db = (dir.path / "missing.db").string();
  EXPECT_EQ(RunReport(options, out, err), kExitRecord);
}

INSTANTIATE_TEST_SUITE_P(Readers, LinePageTest, KORVEL_LINE_READERS, test::LineReaderName);

TEST(LineReport, AFleetAddressItMustNotUseOrCannotReachEndsWithItsOwnCode) {
  test::TempDir dir;
  const char* unreachable = FleetDatabaseAvailable() ? "cannot reach the fleet database"
                                                     : "fleet database not available in this build";
  const struct {
    const char* db;
    int exit;
    const char* said;
  } cases[] = {
      {"postgresql://supervisor:secret@db.factory.lan/korvel", kExitUsage, "holds a password"},
      {"postgres:///korvel?host=db.factory.lan&password=secret", kExitUsage, "holds a password"},
      {"postgresql:///korvel?host=/nonexistent/korvel-test", kExitFleet, unreachable},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    ReportOptions options;
    options.db = c.db;
    options.html = dir.path / "line.html";
    EXPECT_EQ(RunReport(options, out, err), c.exit) << c.db << ": " << err.str();
    EXPECT_NE(err.str().find(c.said), std::string::npos) << c.db << ": " << err.str();
    EXPECT_EQ(err.str().find("secret"), std::string::npos) << err.str();
    EXPECT_FALSE(std::filesystem::exists(options.html)) << c.db;
  }
}

}  // namespace
}  // namespace korvel
