#include "ui/progress_view.h"

#include <gtest/gtest.h>

using engine::Progress;

TEST(ProgressView, NumberFormats) {
  std::pair<long long, const char*> ints[] = {{0, "0"},       {999, "999"},
                                              {1000, "1'000"}, {1234567, "1'234'567"},
                                              {-1234, "-1234"}, {-5, "-5"}};
  for (auto [n, s] : ints) EXPECT_EQ(ui::fmtInt(n), s) << n;
  std::pair<double, const char*> clocks[] = {{0, "0:00"},        {59.4, "0:59"},   {59.5, "1:00"},
                                             {754, "12:34"},     {3599.5, "1:00:00"},
                                             {3725, "1:02:05"},  {90000, "25:00:00"},
                                             {-1, "–"}};
  for (auto [s, t] : clocks) EXPECT_EQ(ui::fmtClock(s), t) << s;
}

TEST(ProgressView, Percentages) {
  struct Case {
    long long done, total;
    const char* text;
    double fraction;
  } cases[] = {{0, 0, "0%", 0},          {35, 1000, "3.5%", 0.035}, {1, 1000, "0.1%", 0.001},
               {100, 1000, "10%", 0.1},  {29, 100, "29%", 0.29},    {1200, 1000, "100%", 1},
               {999, 1000, "99%", 0.999}};
  for (const auto& c : cases) {
    Progress p;
    p.Running = true;
    p.Done = c.done;
    p.Total = c.total;
    auto v = ui::progressView(p);
    EXPECT_EQ(v.percent, c.text) << c.done << "/" << c.total;
    EXPECT_DOUBLE_EQ(v.fraction, c.fraction);
  }
}

TEST(ProgressView, EtaRateAndLabels) {
  Progress p;
  p.Running = true;
  p.Pausing = true;
  p.PauseLeft = 4;
  p.Total = 10;
  p.Done = 10;
  EXPECT_EQ(ui::progressView(p).eta, "Pause 4s");
  EXPECT_TRUE(ui::progressView(p).pausing);
  p.Pausing = false;
  p.Fingerpr = 3;
  EXPECT_EQ(ui::progressView(p).eta, "erkenne …");
  p.Fingerpr = 0;
  p.ETA = -1;
  EXPECT_EQ(ui::progressView(p).eta, "…");
  p.Done = 5;
  p.ETA = 75.2;
  EXPECT_EQ(ui::progressView(p).eta, "1:15");

  for (auto [rate, text] : std::initializer_list<std::pair<double, const char*>>{
           {0.4, nullptr}, {0.5, "1/s"}, {1234.5, "1'235/s"}}) {
    p.Rate = rate;
    auto v = ui::progressView(p);
    if (text)
      EXPECT_EQ(v.rateText, text);
    else
      EXPECT_FALSE(v.rateText.has_value());
  }

  Progress stopped;
  stopped.Cancelled = true;
  stopped.Done = 500;
  stopped.Total = 1000;
  stopped.Elapsed = 20;
  stopped.Round = 3;
  stopped.Online = 7;
  stopped.Offline = 2;
  auto v = ui::progressView(stopped);
  EXPECT_EQ(v.rateText, "25/s");
  EXPECT_EQ(v.eta, "gestoppt");
  EXPECT_EQ(v.dot, ui::DotColor::Warn);
  EXPECT_EQ(v.button, ui::ButtonChange::Idle);
  EXPECT_EQ(v.phase, "gestoppt nach 3 Runden · 7 online, 2 offline");
  EXPECT_EQ(v.addresses, "500/1'000");

  Progress idle;
  v = ui::progressView(idle);
  EXPECT_EQ(v.eta, "–");
  EXPECT_EQ(v.dot, ui::DotColor::Faint);
  EXPECT_EQ(v.button, ui::ButtonChange::None);
  EXPECT_FALSE(v.addresses.has_value());
  EXPECT_FALSE(v.found.has_value());

  p.Round = 2;
  p.Phase = "Ping / ARP";
  p.Online = 4;
  p.New = 1;
  v = ui::progressView(p);
  EXPECT_EQ(v.phase, "Runde 2 · Ping / ARP");
  EXPECT_EQ(v.found, "ON 4 NEU 1 OFF 0");
}

TEST(ProgressView, FirstSelectedAddressPerNetwork) {
  std::vector<engine::Iface> ifs(4);
  ifs[0].ID = "a|1", ifs[0].Network = "192.0.2.0/24";
  ifs[1].ID = "b|2", ifs[1].Network = "192.0.2.0/24";
  ifs[2].ID = "c|3", ifs[2].Network = "198.51.100.0/24";
  ifs[3].ID = "d|4", ifs[3].Network = "203.0.113.0/24";
  std::map<std::string, bool> sel{{"a|1", true}, {"b|2", true}, {"c|3", false}, {"d|4", true}};
  auto got = ui::chooseIfaces(ifs, sel);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].ID, "a|1");
  EXPECT_EQ(got[1].ID, "d|4");
  EXPECT_TRUE(ui::chooseIfaces(ifs, {}).empty());
}
