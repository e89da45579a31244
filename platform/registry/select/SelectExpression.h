#pragma once
// Select strings: the condition that picks resources out of a table or a class, compiled
// once against the attributes it names and then tested against each candidate.
//
// Grammar (blanks, tabs and newlines may stand between any two tokens):
//
//   select      := <empty> | or
//   or          := and { "||" and }
//   and         := unary { "&&" unary }
//   unary       := "!" unary | "(" or ")" | comparison
//   comparison  := operand operator operand
//   operator    := "==" | "=" | "!=" | "<" | "<=" | ">" | ">=" | "=~" | "|<"
//   operand     := attribute | literal
//   attribute   := name { "." name } [ "@P" ]
//   literal     := text | number | "{" [ literal { "," literal } ] "}"
//   name        := letter or "_", then letters, digits and "_"
//   text        := '"' ... '"' | "'" ... "'"
//   number      := [ "-" | "+" ] digits [ "." digits ] [ ("e" | "E") [ "-" | "+" ] digits ]
//                | [ "-" | "+" ] ("0x" | "0X") hexadecimal digits
//
// Meaning:
// - "==" and "=" both test equality ("ResourceType=1"); "!=" its opposite. "<", "<=", ">"
//   and ">=" order numbers by value and texts byte by byte.
// - "=~" matches a text against an extended regular expression given as a quoted text on
//   its right; the match may lie anywhere in the text unless the pattern anchors it. The
//   pattern's syntax, its bounds (length and memory) and where it differs from POSIX
//   regcomp are those of internal/SelectPattern.h; matching takes time linear in the text.
// - "|<" (contains) holds when the array on its left holds the value on its right, or every
//   element of the array on its right.
// - "&&" binds tighter than "||"; "!" negates what follows it; parentheses group.
// - In quoted texts a backslash before the quote character or before a backslash stands for
//   that character; every other backslash is kept, so that patterns keep their escapes.
// - Numbers compare by value whatever their width or sign.
// - "Attr.Field" names a field of a structured attribute; on an array of structured data it
//   gives the array of that field over all elements, so that "Attr.Field |< v" asks whether
//   any element's field is v.
// - A resource handle compares (== and !=) with a quoted text of six hexadecimal numbers
//   separated by blanks, with or without leading zeros:
//   AggregateResource=="0x4001 0x0012 0x00000001 0x00000002 0x00000003 0x00000004".
//   Like every comparison of handles it asks whether both name the same resource: the class
//   id and the four identity words must be equal, the header word is not compared.
// - Arrays compare (== and !=) element by element with arrays of the same kind.
// - An attribute that has no value satisfies no comparison (so "!(A==1)" holds for it).
// - "Attr@P" (the previous value) is accepted only where the options allow it.
// - An empty or blank select string selects everything.
//
// Bounds: at most MAX_LENGTH characters, MAX_COMPARISONS comparisons and MAX_PATTERNS
// patterns, so that compiling a string and testing one candidate take bounded time.
//
// A select string that breaks these rules, names an unknown attribute, compares values that
// cannot be compared or gives an invalid pattern or handle text is refused with a
// SelectError naming the 1-based position of the fault. Nothing of the string is ever
// handed to another language (SQL or a shell): it is compiled here and its values are held
// as values.
#include <memory>
#include <string_view>

#include "platform/registry/select/AttributeSource.h"
#include "platform/registry/select/SelectError.h"

namespace dorv_select {

struct SelectOptions {
  bool allow_previous = false;  // accept "Attr@P" (event expressions)
};

class SelectExpression {
 public:
  static constexpr size_t MAX_LENGTH = 4096;
  static constexpr unsigned MAX_COMPARISONS = 64;
  static constexpr unsigned MAX_PATTERNS = 4;

  // Compiles a select string, binding its attributes through the catalogue.
  // Throws SelectError.
  static SelectExpression compile(std::string_view source, const AttributeCatalog &catalog,
                                  const SelectOptions &options = {});

  SelectExpression(SelectExpression &&) noexcept;
  SelectExpression &operator=(SelectExpression &&) noexcept;
  ~SelectExpression();

  // True when the candidate whose values the source gives satisfies the expression.
  // Safe to call from several threads at once.
  bool matches(const AttributeValues &values) const;

  // True for an empty select string, which every candidate satisfies.
  bool selects_all() const;

  struct Node;

 private:
  explicit SelectExpression(std::unique_ptr<Node> root);
  std::unique_ptr<Node> root_;
};

}  // namespace dorv_select
