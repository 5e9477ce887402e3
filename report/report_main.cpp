// memvista-report: what the Memvista dialog shows for every storage card, in a terminal.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/base/resource_shortage.h"
#include "platform/base/wide_text.h"
#include "platform/linux/linux_card_source.h"
#include "platform/linux/linux_explanation.h"
#include "platform/storage/card_explanation.h"
#include "platform/storage/card_source.h"
#include "report/dialog_walk.h"
#include "report/explanation_output.h"
#include "report/json_output.h"
#include "report/report_dialog.h"
#include "report/report_options.h"
#include "report/text_output.h"
#include "resources/resource_table.h"

namespace {

constexpr int kUsageError = 2;

int Fail(const std::string &why, int code) {
  std::fprintf(stderr, "memvista-report: %s\n", why.c_str());
  return code;
}

}  // namespace

int main(int argc, char **argv) {
  report::ReportOptions options = report::ParseReportOptions(argc, argv);
  switch (options.action) {
    case report::Action::kFail:
      return Fail(options.error, kUsageError);
    case report::Action::kHelp:
      std::fputs(report::UsageText().c_str(), stdout);
      return 0;
    case report::Action::kVersion:
      report::SetProgramValues();
      std::printf("memvista-report %s\n", report::ProgramVersion().c_str());
      return 0;
    case report::Action::kReport:
      break;
  }

  RegisterProgramResources();
  std::string unreadable = report::CheckSysroot(options.sysroot);
  if (!unreadable.empty()) return Fail(unreadable, platform::FirstShortage() != 0 ? 1 : kUsageError);
  // The reasons are recorded from the first reading of the mount table on; before each
  // card is chosen, what its last reading recorded is cleared, so each card's facts are
  // explained by the reading whose facts are printed.
  if (options.explain) platform::StartExplanation();
  platform::UseCardSource(platform::MakeLinuxCardSource(options.sysroot));

  report::MainDialog dialog = report::OpenMainDialog();
  if (dialog.window == nullptr) return Fail("the main dialog could not be created", 1);
  report::BeforeChoice forget;
  if (options.explain) {
    forget = [](const std::u16string &card) {
      platform::ForgetCardExplanation(WideToBytes(card));
      platform::linux_source::ForgetCardExplanation(WideToBytes(card));
    };
  }
  // Each card goes out as soon as it is read: a card whose device never answers holds
  // the walk, and what was read before it is on the terminal already. With --explain
  // and --json, the plain array stands under "cards" of one object.
  bool written = true;
  std::size_t cards = 0;
  auto write = [&written](const std::string &text) {
    written = written && std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
  };
  if (options.explain && options.json) write(report::FormatJsonExplanationStart());
  report::DialogReading reading =
      report::ReadDialog(dialog, forget, [&](const report::FieldLabels &labels, const report::CardFacts &card) {
        write(options.json ? report::FormatJsonCard(card, cards == 0)
                           : report::FormatTextCard(labels, card, cards == 0));
        ++cards;
      });
  DestroyWindow(dialog.window);
  report::Explanation explanation{platform::StopExplanation(), platform::linux_source::TakeExplanation()};

  if (options.json) {
    std::string end = report::FormatJsonEnd(cards > 0);
    if (options.explain) {
      report::WriteJsonExplanationEnd(end, explanation, reading, write);
    } else {
      write(end);
    }
  } else {
    if (cards == 0) write(report::FormatTextNoCard(reading.labels, reading.placeholder));
    if (options.explain) {
      write("\n");
      report::WriteTextExplanation(explanation, reading, write);
    }
  }
  if (!written) return Fail("cannot write the report", 1);
  // A call that failed for want of descriptors or memory may have left a fact out that
  // is there: the report is not whole, whatever it printed.
  if (int shortage = platform::FirstShortage()) {
    return Fail(std::string("cannot read every card in full: ") + std::strerror(shortage), 1);
  }
  return 0;
}
