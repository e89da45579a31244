/*
 * Compiles a select string into a tree of nodes and tests candidates against it. compile() splits
 * the string into tokens; the Compiler parses them by precedence, binds attribute names to slots
 * through the catalogue, and checks and converts the operands, reporting faults as SelectError.
 * matches() then walks the tree, fetches attribute values by slot and leaves each comparison to
 * compare_values. The values passed to matches() must therefore use the slot numbers of the
 * catalogue given to compile().
 */
#include "platform/registry/select/SelectExpression.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "platform/registry/select/internal/HandleText.h"
#include "platform/registry/select/internal/SelectLexer.h"
#include "platform/registry/select/internal/SelectNode.h"

namespace dorv_select {

namespace {

using Node = SelectExpression::Node;

// Deeper nesting than this is refused, so outside text cannot exhaust the stack.
constexpr int MAX_DEPTH = 100;

bool is_comparison(TokenKind k) {
  switch (k) {
    case TokenKind::Equal:
    case TokenKind::NotEqual:
    case TokenKind::Less:
    case TokenKind::LessEqual:
    case TokenKind::Greater:
    case TokenKind::GreaterEqual:
    case TokenKind::Match:
    case TokenKind::Contains: return true;
    default: return false;
  }
}

// Call it only for a kind that is_comparison accepts; the default turns anything else into
// Contains.
CompareOp to_op(TokenKind k) {
  switch (k) {
    case TokenKind::Equal: return CompareOp::Equal;
    case TokenKind::NotEqual: return CompareOp::NotEqual;
    case TokenKind::Less: return CompareOp::Less;
    case TokenKind::LessEqual: return CompareOp::LessEqual;
    case TokenKind::Greater: return CompareOp::Greater;
    case TokenKind::GreaterEqual: return CompareOp::GreaterEqual;
    case TokenKind::Match: return CompareOp::Match;
    default: return CompareOp::Contains;
  }
}

// Number kinds mix freely; other kinds must be the same, and arrays and structured data are not
// scalars.
bool comparable_scalars(ValueKind a, ValueKind b) {
  if (a == ValueKind::None || b == ValueKind::None) return true;  // element of an empty array
  if (is_number(a) && is_number(b)) return true;
  return a == b && a != ValueKind::Structured && a != ValueKind::Array;
}

// Picks the kind from the spelling: a "." or an exponent gives a real, a minus sign a signed
// number, anything else an unsigned one, so 18446744073709551615 still fits. Base 0 lets the
// prefix choose the base: "0x10" is 16 and "010" is 8.
Value parse_number(const Token &t) {
  const std::string &s = t.text;
  // The strto functions do not reset errno, so an old ERANGE would make a good number look out of
  // range.
  errno = 0;
  char *end = nullptr;
  const bool negative = !s.empty() && s[0] == '-';
  const size_t digits = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  const bool hex = s.size() > digits + 1 && s[digits] == '0' && (s[digits + 1] | 0x20) == 'x';
  // Hexadecimal is ruled out first, because the E in "0x1E" is a digit and not an exponent.
  const bool real = !hex && s.find_first_of(".eE") != std::string::npos;
  Value v;
  if (real) {
    v = Value::of_real(std::strtod(s.c_str(), &end));
  } else if (negative) {
    v = Value::of_signed(std::strtoll(s.c_str(), &end, 0));
  } else {
    v = Value::of_unsigned(std::strtoull(s.c_str() + digits, &end, 0));
  }
  // `end` must reach the end of the text, which refuses "089", where the octal reading stops at
  // the 8. The last test refuses a bare "0x".
  if (errno == ERANGE || end == nullptr || *end != '\0' || (hex && s.size() == digits + 2))
    throw SelectError(t.position, "the number " + s + " is out of range or malformed");
  return v;
}

// A recursive descent parser with one method for each level of precedence: "||" binds loosest,
// then "&&", then negation and parentheses, so A || B && C means A || (B && C). It serves for one
// run(), since the position and the counters are never reset.
class Compiler {
 public:
  Compiler(std::vector<Token> tokens, const AttributeCatalog &catalog, const SelectOptions &options)
      : tokens_(std::move(tokens)), catalog_(catalog), options_(options) {}

  std::unique_ptr<Node> run() {
    auto root = parse_or(0);
    // parse_or stops at the first token it cannot use. Anything but the end is left-over text,
    // which must not be silently ignored.
    if (peek().kind != TokenKind::End) {
      throw SelectError(peek().position,
                        peek().kind == TokenKind::Close ? "\")\" without a matching \"(\""
                                                        : "expected \"&&\", \"||\" or the end but found " +
                                                              describe(peek()));
    }
    return root;
  }

 private:
  const Token &peek() const { return tokens_[pos_]; }
  // Does not move past the last token, the end, so peek() stays in range. The returned reference
  // stays valid after the step, because only pos_ changes.
  const Token &next() { return tokens_[pos_ < tokens_.size() - 1 ? pos_++ : pos_]; }

  static std::unique_ptr<Node> join(Node::Kind kind, std::unique_ptr<Node> l, std::unique_ptr<Node> r) {
    auto n = std::make_unique<Node>();
    n->kind = kind;
    n->left = std::move(l);
    n->right = std::move(r);
    return n;
  }

  // A chain grows to the left: A || B || C becomes (A || B) || C. It does not add to `depth`, but
  // each link brings at least one comparison, so MAX_COMPARISONS bounds how deep evaluate()
  // recurses here.
  std::unique_ptr<Node> parse_or(int depth) {
    auto left = parse_and(depth);
    while (peek().kind == TokenKind::Or) {
      next();
      left = join(Node::Kind::Or, std::move(left), parse_and(depth));
    }
    return left;
  }

  std::unique_ptr<Node> parse_and(int depth) {
    auto left = parse_unary(depth);
    while (peek().kind == TokenKind::And) {
      next();
      left = join(Node::Kind::And, std::move(left), parse_unary(depth));
    }
    return left;
  }

  // Each negation and each opening parenthesis adds 1 to the depth, so 100 of them nested are
  // accepted and the 101st is refused.
  std::unique_ptr<Node> parse_unary(int depth) {
    if (depth > MAX_DEPTH) throw SelectError(peek().position, "expression nested too deeply");
    if (peek().kind == TokenKind::Not) {
      next();
      // Negation takes only the next unary part: in a negated A followed by && B, B is not
      // negated.
      return join(Node::Kind::Not, parse_unary(depth + 1), nullptr);
    }
    if (peek().kind == TokenKind::Open) {
      const Token open = next();
      auto inner = parse_or(depth + 1);
      if (peek().kind != TokenKind::Close)
        throw SelectError(peek().position, "expected \")\" to close the \"(\" at position " +
                                               std::to_string(open.position) + " but found " +
                                               describe(peek()));
      next();
      // Parentheses leave no node of their own; the shape of the tree already holds the grouping.
      return inner;
    }
    return parse_comparison();
  }

  std::unique_ptr<Node> parse_comparison() {
    // Counted over the whole expression and before parsing, so the first comparison beyond the
    // limit is refused at its start.
    if (++comparisons_ > SelectExpression::MAX_COMPARISONS)
      throw SelectError(peek().position,
                        "more than " + std::to_string(SelectExpression::MAX_COMPARISONS) + " comparisons");
    auto n = std::make_unique<Node>();
    n->kind = Node::Kind::Compare;
    n->a = parse_operand();
    const Token &op = peek();
    if (!is_comparison(op.kind))
      throw SelectError(op.position, "expected a comparison operator after the operand at position " +
                                         std::to_string(n->a.position) + " but found " + describe(op));
    next();
    n->op = to_op(op.kind);
    n->b = parse_operand();
    // Runs only once both operands are known, since the kind of one side decides how a literal on
    // the other is read.
    check(*n, op.position);
    return n;
  }

  Operand parse_operand() {
    const Token &t = peek();
    Operand o;
    o.position = t.position;
    switch (t.kind) {
      case TokenKind::Name: return parse_attribute();
      case TokenKind::Text:
      case TokenKind::Number:
      case TokenKind::OpenSet:
        o.literal = parse_literal();
        // The first element speaks for the array, as parse_literal has made sure the others fit
        // it. An empty array gets None, which compares with any scalar kind.
        o.type = {o.literal.kind, o.literal.kind == ValueKind::Array && !o.literal.items.empty()
                                      ? o.literal.items.front().kind
                                      : ValueKind::None};
        return o;
      default:
        throw SelectError(t.position, "expected an attribute name or a value but found " + describe(t));
    }
  }

  Operand parse_attribute() {
    Operand o;
    o.is_attribute = true;
    o.position = peek().position;
    AttributeRef ref;
    // Collects the name as the user wrote it, dots included, for the error message; the catalogue
    // gets the separate parts in ref.path.
    std::string written = next().text;
    ref.path.push_back(written);
    while (peek().kind == TokenKind::Dot) {
      next();
      if (peek().kind != TokenKind::Name)
        throw SelectError(peek().position, "expected a field name after \".\" but found " + describe(peek()));
      ref.path.push_back(next().text);
      written += "." + ref.path.back();
    }
    if (peek().kind == TokenKind::Previous) {
      if (!options_.allow_previous)
        throw SelectError(peek().position, "\"@P\" (previous value) is not allowed here");
      next();
      ref.previous = true;
    }
    std::string why;
    // The only place where names are looked up. From here on the operand is known by its slot, so
    // testing a candidate needs no search by name.
    const auto binding = catalog_.bind(ref, why);
    if (!binding)
      throw SelectError(o.position, why.empty() ? "unknown attribute \"" + written + "\"" : why);
    o.slot = binding->slot;
    o.type = binding->type;
    return o;
  }

  // Reads a text, a number or an array in braces, calling itself for each element. An empty array
  // is allowed, but a comma before the closing brace is not, because a value must follow it.
  Value parse_literal() {
    const Token &t = next();
    if (t.kind == TokenKind::Text) return Value::of_text(t.text);
    if (t.kind == TokenKind::Number) return parse_number(t);
    if (t.kind != TokenKind::OpenSet)
      throw SelectError(t.position, "expected a value but found " + describe(t));
    std::vector<Value> items;
    if (peek().kind != TokenKind::CloseSet) {
      while (true) {
        const size_t at = peek().position;
        Value item = parse_literal();
        if (item.kind == ValueKind::Array) throw SelectError(at, "arrays cannot hold arrays");
        // Comparing with the first element is enough, since the elements are then all numbers or
        // all texts.
        if (!items.empty() && !comparable_scalars(items.front().kind, item.kind))
          throw SelectError(at, "the elements of an array must all be numbers or all be texts");
        items.push_back(std::move(item));
        if (peek().kind == TokenKind::CloseSet) break;
        if (peek().kind != TokenKind::Comma)
          throw SelectError(peek().position, "expected \",\" or \"}\" in an array but found " + describe(peek()));
        next();
      }
    }
    // Takes the closing brace, for an empty array as well as a filled one.
    next();
    return Value::of_array(std::move(items));
  }

  // A quoted text given where a handle or binary value is compared becomes that kind.
  static void convert_literal(Operand &lit, ValueKind wanted) {
    // The kind of an attribute is fixed by the catalogue; only a literal can adapt.
    if (lit.is_attribute) return;
    auto convert = [&](Value &v) {
      // Other kinds are left as they are, so a number given for a handle is refused by the checks
      // that follow.
      if (v.kind != ValueKind::Text) return;
      if (wanted == ValueKind::Handle) {
        const auto words = parse_handle_text(v.bytes);
        if (!words)
          throw SelectError(lit.position, "\"" + v.bytes +
                                              "\" is not a resource handle (six hexadecimal numbers "
                                              "separated by blanks)");
        v = Value::of_handle(*words);
      } else if (wanted == ValueKind::Binary) {
        // The bytes stay the same; only the kind changes, so that equal() finds two values of one
        // kind.
        v.kind = ValueKind::Binary;
      }
    };
    if (lit.literal.kind == ValueKind::Array) {
      for (Value &item : lit.literal.items) convert(item);
      // The recorded type must follow the values, because check() judges by the type and not by
      // the literal.
      if (lit.type.element == ValueKind::Text) lit.type.element = wanted;
    } else {
      convert(lit.literal);
      if (lit.type.kind == ValueKind::Text) lit.type.kind = wanted;
    }
  }

  static ValueKind scalar_kind(const ValueType &t) { return t.kind == ValueKind::Array ? t.element : t.kind; }

  // Checks that the two operands can be compared with the operator, converting literals.
  void check(Node &n, size_t op_position) {
    Operand &a = n.a;
    Operand &b = n.b;
    // Must come before the checks by operator: comparable_scalars accepts anything next to None,
    // so structured data compared with an empty array would get through.
    for (const Operand *o : {&a, &b}) {
      if (o->type.kind == ValueKind::Structured || o->type.element == ValueKind::Structured)
        throw SelectError(o->position, "structured data is compared only through its fields, as \"Attr.Field\"");
    }
    // Tried in both directions, so the literal may stand on either side. scalar_kind looks inside
    // arrays, so a quoted handle also works when it is looked for in an array of handles.
    for (const ValueKind special : {ValueKind::Handle, ValueKind::Binary}) {
      if (scalar_kind(a.type) == special) convert_literal(b, special);
      if (scalar_kind(b.type) == special) convert_literal(a, special);
    }
    auto refuse = [&](const std::string &what) { throw SelectError(op_position, what); };
    switch (n.op) {
      case CompareOp::Match:
        if (a.type.kind != ValueKind::Text) refuse("\"=~\" needs a text on its left");
        if (b.is_attribute || b.type.kind != ValueKind::Text) refuse("\"=~\" needs a quoted pattern on its right");
        if (++patterns_ > SelectExpression::MAX_PATTERNS)
          throw SelectError(b.position, "more than " + std::to_string(SelectExpression::MAX_PATTERNS) + " patterns");
        // The pattern is built once here and kept in the node, so a bad one is reported at compile
        // time and candidates share the finished one.
        try {
          n.pattern = std::make_unique<SelectPattern>(b.literal.bytes);
        } catch (const std::invalid_argument &e) {
          throw SelectError(b.position, std::string("invalid pattern: ") + e.what());
        }
        return;
      case CompareOp::Contains:
        if (a.type.kind != ValueKind::Array) refuse("\"|<\" needs an array on its left");
        if (!comparable_scalars(a.type.element, scalar_kind(b.type)))
          refuse(std::string("cannot look for ") + kind_name(scalar_kind(b.type)) +
                 " in an array whose elements are each " + kind_name(a.type.element));
        return;
      case CompareOp::Equal:
      case CompareOp::NotEqual:
        // Equality needs arrays on both sides or on neither; the element kinds are compared next.
        if ((a.type.kind == ValueKind::Array) != (b.type.kind == ValueKind::Array))
          refuse("an array compares only with an array (use \"|<\" to look for an element)");
        if (!comparable_scalars(scalar_kind(a.type), scalar_kind(b.type)))
          refuse(std::string("cannot compare ") + kind_name(a.type.kind) + " with " + kind_name(b.type.kind));
        return;
      // Only the four ordering operators get here.
      default:
        if (!((is_number(a.type.kind) && is_number(b.type.kind)) ||
              (a.type.kind == ValueKind::Text && b.type.kind == ValueKind::Text)))
          refuse(std::string("cannot order ") + kind_name(a.type.kind) + " and " + kind_name(b.type.kind) +
                 ": only numbers and texts are ordered");
    }
  }

  std::vector<Token> tokens_;
  size_t pos_ = 0;
  unsigned comparisons_ = 0;
  unsigned patterns_ = 0;
  // Held by reference, so both must outlive the Compiler; compile() uses it within a single
  // statement.
  const AttributeCatalog &catalog_;
  const SelectOptions &options_;
};

// && and || stop as soon as the result is known, so attributes on the skipped side are not
// fetched. Negation turns the false of a comparison with a missing value into true, so such a
// candidate is selected.
bool evaluate(const Node &n, const AttributeValues &values) {
  switch (n.kind) {
    case Node::Kind::All: return true;
    case Node::Kind::Or: return evaluate(*n.left, values) || evaluate(*n.right, values);
    case Node::Kind::And: return evaluate(*n.left, values) && evaluate(*n.right, values);
    case Node::Kind::Not: return !evaluate(*n.left, values);
    case Node::Kind::Compare: break;
  }
  Value held_a, held_b;  // literals are compared in place, attribute values fetched here
  // The assignment yields held_a itself, so both branches name an existing object: the literal is
  // not copied, and the fetched value lives until the function returns.
  const Value &a = n.a.is_attribute ? (held_a = values.value(n.a.slot)) : n.a.literal;
  const Value &b = n.b.is_attribute ? (held_b = values.value(n.b.slot)) : n.b.literal;
  return compare_values(a, n.op, b, n.pattern.get());
}

}  // namespace

SelectExpression SelectExpression::compile(std::string_view source, const AttributeCatalog &catalog,
                                           const SelectOptions &options) {
  // Checked before any token is made, which bounds the work. Positions count from 1, so the one
  // reported is the first character too many.
  if (source.size() > MAX_LENGTH)
    throw SelectError(MAX_LENGTH + 1, "longer than " + std::to_string(MAX_LENGTH) + " characters");
  std::vector<Token> tokens = tokenize(source);
  // A single token is the end alone, as for an empty string. The Compiler would refuse that for
  // lack of an operand, so it is not called.
  if (tokens.size() == 1) return SelectExpression(std::make_unique<Node>());
  return SelectExpression(Compiler(std::move(tokens), catalog, options).run());
}

SelectExpression::SelectExpression(std::unique_ptr<Node> root) : root_(std::move(root)) {}
// The moves and the destructor are defined here because deleting a Node through unique_ptr needs
// its full definition, which this file has.
SelectExpression::SelectExpression(SelectExpression &&) noexcept = default;
SelectExpression &SelectExpression::operator=(SelectExpression &&) noexcept = default;
SelectExpression::~SelectExpression() = default;

// Not to be called on a moved-from expression, whose root_ is null; the same holds for
// selects_all().
bool SelectExpression::matches(const AttributeValues &values) const { return evaluate(*root_, values); }

bool SelectExpression::selects_all() const { return root_->kind == Node::Kind::All; }

}  // namespace dorv_select
