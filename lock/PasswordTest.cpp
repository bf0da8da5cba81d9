#include "lock/Password.h"

#include <gtest/gtest.h>

#include <deque>

#include "lock/HashConstants.h"

namespace devantrel {
namespace {

// The values were worked out apart from this code, from the algorithm, with
// the constants 0x1D0F, 0x9E37 and 5.
constexpr PasswordHashConstants kDefaults = {0x1D0F, 0x9E37, 5};

TEST(PasswordHash, TableOfLines) {
  struct Case {
    std::string line;
    uint16_t hash;
  };
  const Case cases[] = {
      {"", 0x1D0F},
      {"   ", 0x1D0F},
      {"\x7F\x80\xFF", 0x1D0F},
      {"a", 0x81B5},
      {"A", 0x81B5},
      {"secret", 0xBC39},
      {"SeCrEt", 0xBC39},
      {"s e\tc r\xE9"
       "e t",
       0xBC39},
      {"~", 0x908A},
      {"@", 0x86A6},  // folds onto the backquote
      {"`", 0x86A6},
      {"_", 0x8B98},
      {"password123", 0xC484},
      {std::string(150, 'x'), 0x7B32},    // longer than 99 characters: hashed whole
      {std::string("a\0zz", 4), 0x81B5},  // ends at a typed NUL
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(passwordHash(c.line, kDefaults), c.hash);
  }
}

// With a shift above 16 the sign of the 32-bit product reaches the kept bits.
TEST(PasswordHash, ProductIsShiftedAsASignedValue) {
  EXPECT_EQ(passwordHash("a", {0xFFFF, 0xFFFF, 20}), 0xFFF9);
  EXPECT_EQ(passwordHash("a", {0xFFFF, 0xFFFF, 31}), 0xFFFF);
  EXPECT_EQ(passwordHash("a", {0xFFFF, 0xFFFF, 16}), 0xFF9D);
  EXPECT_EQ(passwordHash("a", {0xFFFF, 0xFFFF, 0}), 0x0062);
}

TEST(PasswordHash, UsesTheConstantsItWasBuiltWith) {
  EXPECT_EQ(passwordHash("Secret"), passwordHash("Secret", kPasswordHashConstants));
  EXPECT_EQ(passwordHash(""), kPasswordHashConstants.start);
}

// The built-in constants give the known hashes, which the stored hashes of
// documents compiled with them match.
TEST(PasswordHash, BuiltInConstantsGiveKnownHashes) {
  if (!kPasswordHashConstantsBuiltIn) GTEST_SKIP() << "built with other hash constants";
  EXPECT_EQ(passwordHash("secret"), 0xBC39);
  EXPECT_EQ(passwordHash("alpha"), 0xE9D9);
  EXPECT_EQ(passwordHash(""), 0x1D0F);
}

class ScriptedInput final : public LineInput {
 public:
  explicit ScriptedInput(std::deque<std::string> lines, bool terminal = false)
      : lines_(std::move(lines)), terminal_(terminal) {}
  bool readLine(const TakePiece& takePiece) override {
    hiddenWhileRead = echoOff_;
    if (lines_.empty()) return false;
    takePiece(lines_.front());
    lines_.pop_front();
    return true;
  }
  bool isTerminal() const override { return terminal_; }
  bool setEcho(bool on) override {
    echoOff_ = !on;
    if (!on && shown != nullptr) shownAsEchoWentOff = *shown;
    return true;
  }
  bool hiddenWhileRead = false;
  // The console text written when echo went off, of the text `shown` points to.
  const std::string* shown = nullptr;
  std::string shownAsEchoWentOff;

 private:
  bool echoOff_ = false;
  std::deque<std::string> lines_;
  bool terminal_;
};

TEST(CheckPassword, AnswersAndMessages) {
  struct Case {
    std::deque<std::string> typed;
    bool terminal;
    bool right;
    std::string console;
    uint16_t stored = passwordHash("secret");
  };
  const std::string prompt = "Enter Password to unlock this doc: ";
  const std::string wrong = "Password Incorrect.  Program ending.";
  const Case cases[] = {
      {{"S E C R E T"}, false, true, prompt},
      {{"secrets"}, false, false, prompt + wrong},
      // The input ended at the prompt: that is no empty line, even where the
      // stored hash is that of one.
      {{}, false, false, prompt + wrong, passwordHash("")},
      {{"secret"}, true, true, prompt + "\n"},
      {{"nope"}, true, false, prompt + "\n" + wrong},
  };
  for (const Case& c : cases) {
    StringSink sink;
    TextOutput out(sink);
    ScriptedInput in(c.typed, c.terminal);
    Console console{out, in};
    EXPECT_EQ(checkPassword(static_cast<int16_t>(c.stored), console), c.right);
    out.flush();
    EXPECT_EQ(sink.text, c.console);
    EXPECT_TRUE(in.hiddenWhileRead);
  }
}

// Echo goes off before any byte of the prompt is written, so no key typed
// once the prompt shows is echoed: with a buffer that the prompt does not
// fit in beside the text before it, and with the console's own.
TEST(CheckPassword, EchoGoesOffBeforeAnyOfThePromptShows) {
  const std::string before = "   3. Found object type PASSWORD\n";
  for (size_t capacity : {size_t{64}, size_t{64 * 1024}}) {
    SCOPED_TRACE(capacity);
    StringSink sink;
    TextOutput out(sink, capacity);
    ScriptedInput in({"secret"}, /*terminal=*/true);
    in.shown = &sink.text;
    Console console{out, in};
    out.put(before);
    EXPECT_TRUE(checkPassword(static_cast<int16_t>(passwordHash("secret")), console));
    EXPECT_LE(in.shownAsEchoWentOff.size(), before.size()) << in.shownAsEchoWentOff;
    out.flush();
    EXPECT_EQ(sink.text, before + "Enter Password to unlock this doc: \n");
  }
}

}  // namespace
}  // namespace devantrel
