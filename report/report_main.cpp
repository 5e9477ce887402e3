// memvista-report: what the Memvista dialog shows for every storage card, in a terminal.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/resource_shortage.h"
#include "platform/base/wide_text.h"
#include "platform/linux/linux_card_source.h"
#include "platform/linux/linux_explanation.h"
#include "platform/storage/card_explanation.h"
#include "platform/storage/card_source.h"
#include "report/card_selection.h"
#include "report/dialog_walk.h"
#include "report/explanation_output.h"
#include "report/json_output.h"
#include "report/kept_root_source.h"
#include "report/output_file.h"
#include "report/prometheus_output.h"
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

// Where the report goes: standard output, each piece as soon as it is known, or a file,
// written whole at the end.
class Output {
 public:
  explicit Output(std::string file) : file_(std::move(file)) {}

  void Write(const std::string &text) {
    if (!file_.empty()) {
      kept_ += text;
      return;
    }
    if (!error_.empty()) return;
    // Straight to the descriptor, whole, with no buffer in between: nothing is held back,
    // and nothing is asked of standard output before its first piece.
    if (int error = report::WriteWhole(STDOUT_FILENO, text); error != 0) {
      error_ = std::string("cannot write ") + what_ + ": " + std::strerror(error);
    }
  }

  // "" when everything was written; else the line that says why not.
  std::string Finish() {
    if (file_.empty() || !error_.empty()) return error_;
    return report::WriteFileAtomically(file_, kept_);
  }

  void Says(const char *what) { what_ = what; }

 private:
  std::string file_;
  std::string kept_;
  std::string error_;
  const char *what_ = "the report";
};

int WriteAlone(const std::string &text, const char *what) {
  Output out("");
  out.Says(what);
  out.Write(text);
  std::string error = out.Finish();
  return error.empty() ? 0 : Fail(error, 1);
}

}  // namespace

int main(int argc, char **argv) {
  report::ReportOptions options = report::ParseReportOptions(argc, argv);
  switch (options.action) {
    case report::Action::kFail:
      return Fail(options.error, kUsageError);
    case report::Action::kHelp:
      return WriteAlone(report::UsageText(), "the help");
    case report::Action::kVersion:
      report::SetProgramValues();
      return WriteAlone("memvista-report " + report::ProgramVersion() + "\n", "the version");
    case report::Action::kReport:
      break;
  }

  RegisterProgramResources();
  // The reasons are recorded from the first reading of the mount table on; before each
  // card is chosen, what its last reading recorded is cleared, so each card's facts are
  // explained by the reading whose facts are printed.
  if (options.explain) platform::StartExplanation();
  auto source = std::make_unique<report::KeptRootSource>(platform::MakeLinuxCardSource(options.sysroot));
  report::KeptRootSource &describer = *source;
  platform::UseCardSource(std::move(source));

  report::MainDialog dialog = report::OpenMainDialog();
  if (dialog.window == nullptr) return Fail("the main dialog could not be created", 1);
  // The root kept from the last card's reading goes before the next card is chosen.
  report::BeforeChoice forget = [&describer, explain = options.explain](const std::u16string &card) {
    describer.LetGo();
    if (!explain) return;
    platform::ForgetCardExplanation(WideToBytes(card));
    platform::linux_source::ForgetCardExplanation(WideToBytes(card));
  };
  // Each card goes out as soon as it is read: a card whose device never answers holds
  // the walk, and what was read before it is on the terminal already. The metrics come
  // out whole at the end: each family's samples stand together. The JSON's opening goes
  // out with its first card, or with its end where there is none, so that nothing is
  // written before the system root is known to be readable (below).
  const bool describe = options.json || options.prometheus || options.details || !options.cards.empty();
  Output out(options.output);
  report::CardSelection selection(options.cards);
  std::vector<report::ReportedCard> metrics;
  std::size_t cards = 0;
  std::string jsonCard;  // the text of the card being written, its room kept for the next
  report::ReportedCard card;
  // The explanation goes through the cards again at the end; else each is left once out.
  const report::KeepCards keep = options.explain ? report::KeepCards::kYes : report::KeepCards::kNo;
  // A card's JSON goes out with the opening of the document before the first card.
  auto writeJsonCard = [&](const report::CardFacts &texts,
                           const std::optional<platform::linux_source::CardDescription> &description,
                           const std::optional<platform::FreeSpace> &space) {
    jsonCard.clear();
    if (cards == 0) jsonCard = report::FormatJsonStart();
    report::AppendJsonCard(jsonCard, texts, description, space, cards == 0);
    out.Write(jsonCard);
  };
  // A JSON card that no name chooses and nothing keeps is written from the walk's facts
  // and the source's description as they are; any other card is made a record first.
  const bool straightJson = options.json && !options.prometheus && options.cards.empty();
  report::DialogReading reading =
      report::ReadDialog(dialog, keep, forget, [&](const report::FieldLabels &labels, const report::CardFacts &facts) {
        std::optional<platform::linux_source::CardDescription> description =
            describe ? describer.Describe(WideToBytes(facts.card)) : std::nullopt;
        const std::optional<platform::FreeSpace> space = description ? description->space : std::nullopt;
        describer.LetGo();
        if (straightJson) {
          writeJsonCard(facts, description, space);
          ++cards;
          return;
        }
        // One card's record serves card after card: its texts are copied into the room
        // of the last card's.
        card.texts = facts;
        card.description = std::move(description);
        card.space = space;
        if (!selection.Selects(card)) return;
        if (options.prometheus) {
          metrics.push_back(std::move(card));
        } else if (options.json) {
          writeJsonCard(card.texts, card.description, card.space);
        } else {
          out.Write(report::FormatTextCard(labels, card, cards == 0, options.details));
        }
        ++cards;
      });
  describer.LetGo();
  DestroyWindow(dialog.window);
  // A mount table that gave a card was readable; where none was printed, the system root
  // is checked now, before anything is written: an unreadable one is a bad command line.
  if (cards == 0) {
    std::string unreadable = report::CheckSysroot(options.sysroot);
    if (!unreadable.empty()) return Fail(unreadable, platform::FirstShortage() != 0 ? 1 : kUsageError);
  }
  report::Explanation explanation{platform::StopExplanation(), platform::linux_source::TakeExplanation()};

  report::Writer writer = [&out](const std::string &text) { out.Write(text); };
  if (options.prometheus) {
    out.Write(report::FormatPrometheus(metrics));
  } else if (options.json) {
    std::string end = (cards == 0 ? report::FormatJsonStart() : std::string()) + report::FormatJsonCardsEnd(cards > 0);
    if (options.explain) {
      out.Write(end);
      report::WriteJsonExplanation(explanation, reading, writer);
      out.Write(report::FormatJsonEnd());
    } else {
      out.Write(end + report::FormatJsonEnd());
    }
  } else {
    if (cards == 0 && options.cards.empty()) out.Write(report::FormatTextNoCard(reading.labels, reading.placeholder));
    if (options.explain) {
      out.Write("\n");
      report::WriteTextExplanation(explanation, reading, writer);
    }
  }
  // A call that failed for want of descriptors or memory may have left a fact out that
  // is there: the report is not whole, whatever it printed, and an --output file is left
  // as it was.
  if (int shortage = platform::FirstShortage()) {
    return Fail(std::string("cannot read every card in full: ") + std::strerror(shortage), 1);
  }
  std::string error = out.Finish();
  if (!error.empty()) return Fail(error, 1);
  std::vector<std::string> unmatched = selection.Unmatched();
  for (const std::string &name : unmatched) {
    Fail("no card is named '" + report::TerminalText(BytesToWide(name)) + "' (as its name, mount point or device)", 0);
  }
  return unmatched.empty() ? 0 : report::kCardNotFound;
}
