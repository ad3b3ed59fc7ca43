"""Conditions on the outcomes of a sample, written as Python expressions.

    Oil.peak_year < 2030
    World.shortfall_year is None or World.shortfall_year >= 2050
    2030 <= Oil.peak_year < 2040 and not World.production_2050 > 400
    oil_2040 > 0.8 * Oil.production_2030

A name is an outcome of metrics.csv: SERIES.METRIC (`World.shortfall_year`,
`Oil.peak_rate`), or an outcome computed in Python by its own name
(`oil_2040`, also `Outcome.oil_2040`); a name that is not a Python identifier
goes in backquotes (`` `North Sea`.peak_year ``). The expression is parsed
with `ast` and evaluated here, column by column: only these names, numbers,
`None`, the comparisons < <= > >= == !=, `is None` and `is not None`,
`and`, `or`, `not`, + - * / and parentheses are allowed; anything else
(calls, attributes of other things, subscripts, strings) is refused, so no
text is ever handed to `eval`.

A missing value (a world that never falls short has no shortfall year) is
None: `X is None` is true there, and every comparison with it is false,
`!=` too, so `X >= 2050` and `not X < 2050` differ exactly on the missing
values. Arithmetic with a missing value is missing.
"""

import ast
import operator
import re

import numpy as np

from ._data import DiscoveryError

_COMPARE = {ast.Lt: operator.lt, ast.LtE: operator.le, ast.Gt: operator.gt,
            ast.GtE: operator.ge, ast.Eq: operator.eq, ast.NotEq: operator.ne}
_ARITHMETIC = {ast.Add: operator.add, ast.Sub: operator.sub, ast.Mult: operator.mul,
               ast.Div: operator.truediv}
_QUOTED = re.compile(r"`([^`]*)`")


class Condition:
    """A parsed condition: `text`, the outcome names it uses (`names`), and
    `evaluate(columns)` on {name: array of floats (NaN: missing)}."""

    def __init__(self, text, known):
        if not isinstance(text, str) or not text.strip():
            raise DiscoveryError("a condition is an expression over the outcomes, such as "
                                 "'Oil.peak_year < 2030'")
        self.text = text
        quoted = []

        def placeholder(match):
            quoted.append(match.group(1))
            return "__quoted_%d__" % (len(quoted) - 1)

        source = _QUOTED.sub(placeholder, text)
        if "`" in source:
            raise DiscoveryError("the condition %r has a backquote that is not closed" % text)
        try:
            tree = ast.parse(source.strip(), mode="eval")
        except SyntaxError as error:
            raise DiscoveryError("the condition %r is not an expression: %s"
                                 % (text, error.msg)) from None
        self._quoted = quoted
        self._known = known
        self.names = []
        self._tree = tree.body
        kind = self._check(self._tree)
        if kind != "bool":
            raise DiscoveryError("the condition %r gives a number, not true or false: compare "
                                 "it (for example %s < 2030)" % (text, text.strip()))
        if not self.names:
            raise DiscoveryError("the condition %r names no outcome (the outcomes are %s)"
                                 % (text, _listing(known)))

    # ------------------------------------------------------------ checking

    def _name(self, node):
        """The outcome name of a Name or SERIES.METRIC node, or None."""
        if isinstance(node, ast.Name):
            return self._unquote(node.id)
        if isinstance(node, ast.Attribute) and isinstance(node.value, ast.Name):
            return "%s.%s" % (self._unquote(node.value.id), self._unquote(node.attr))
        return None

    def _unquote(self, word):
        match = re.fullmatch(r"__quoted_(\d+)__", word)
        return self._quoted[int(match.group(1))] if match else word

    def _resolve(self, name):
        if name in self._known:
            return name
        if "Outcome." + name in self._known:
            return "Outcome." + name
        raise DiscoveryError("the condition %r names no outcome %r (the outcomes are %s)"
                             % (self.text, name, _listing(self._known)))

    def _check(self, node):
        """'bool', 'number' or 'none' of a node; DiscoveryError if not allowed."""
        name = self._name(node)
        if name is not None:
            if name in ("None", "none"):
                return "none"
            if name in ("True", "False"):
                raise DiscoveryError("the condition %r: compare outcomes, not %s"
                                     % (self.text, name))
            resolved = self._resolve(name)
            if resolved not in self.names:
                self.names.append(resolved)
            return "number"
        if isinstance(node, ast.Constant):
            if node.value is None:
                return "none"
            if isinstance(node.value, (int, float)) and not isinstance(node.value, bool):
                return "number"
            raise DiscoveryError("the condition %r: %r is not a number" % (self.text, node.value))
        if isinstance(node, ast.BoolOp):
            for value in node.values:
                if self._check(value) != "bool":
                    raise DiscoveryError("the condition %r: 'and' and 'or' join comparisons"
                                         % self.text)
            return "bool"
        if isinstance(node, ast.UnaryOp):
            kind = self._check(node.operand)
            if isinstance(node.op, ast.Not):
                if kind != "bool":
                    raise DiscoveryError("the condition %r: 'not' goes before a comparison"
                                         % self.text)
                return "bool"
            if isinstance(node.op, (ast.USub, ast.UAdd)) and kind == "number":
                return "number"
        if isinstance(node, ast.BinOp) and type(node.op) in _ARITHMETIC:
            if self._check(node.left) == "number" and self._check(node.right) == "number":
                return "number"
            raise DiscoveryError("the condition %r: + - * / go between numbers and outcomes"
                                 % self.text)
        if isinstance(node, ast.Compare):
            kinds = [self._check(node.left)] + [self._check(c) for c in node.comparators]
            for op, left, right in zip(node.ops, kinds, kinds[1:]):
                if isinstance(op, (ast.Is, ast.IsNot)):
                    if left != "number" or right != "none":
                        raise DiscoveryError("the condition %r: write 'OUTCOME is None' or "
                                             "'OUTCOME is not None'" % self.text)
                elif type(op) in _COMPARE:
                    if left != "number" or right != "number":
                        raise DiscoveryError("the condition %r: compare outcomes and numbers "
                                             "(a missing value: 'OUTCOME is None')" % self.text)
                else:
                    raise DiscoveryError("the condition %r: %s is not allowed"
                                         % (self.text, type(op).__name__))
            return "bool"
        raise DiscoveryError("the condition %r: %s is not allowed (only outcome names, "
                             "numbers, comparisons, and, or, not and + - * /)"
                             % (self.text, ast.unparse(node)))

    # ---------------------------------------------------------- evaluating

    def evaluate(self, columns):
        """A boolean array: the condition on {name: float array} (NaN: missing)."""
        with np.errstate(invalid="ignore", divide="ignore"):
            return np.asarray(self._eval(self._tree, columns), dtype=bool)

    def _eval(self, node, columns):
        name = self._name(node)
        if name is not None:
            return np.asarray(columns[self._resolve(name)], dtype=np.float64)
        if isinstance(node, ast.Constant):
            return float(node.value)
        if isinstance(node, ast.BoolOp):
            values = [self._eval(v, columns) for v in node.values]
            out = values[0]
            for v in values[1:]:
                out = (out & v) if isinstance(node.op, ast.And) else (out | v)
            return out
        if isinstance(node, ast.UnaryOp):
            value = self._eval(node.operand, columns)
            if isinstance(node.op, ast.Not):
                return ~value
            return -value if isinstance(node.op, ast.USub) else value
        if isinstance(node, ast.BinOp):
            return _ARITHMETIC[type(node.op)](self._eval(node.left, columns),
                                              self._eval(node.right, columns))
        # a comparison, maybe chained: a < b <= c is a < b and b <= c
        out = True
        left = self._eval(node.left, columns)
        for op, comparator in zip(node.ops, node.comparators):
            if isinstance(op, (ast.Is, ast.IsNot)):
                missing = np.isnan(left)
                out = out & (missing if isinstance(op, ast.Is) else ~missing)
                continue
            right = self._eval(comparator, columns)
            out = out & _COMPARE[type(op)](left, right) & ~np.isnan(left) & ~np.isnan(right)
            left = right
        return out


def _listing(known, most=12):
    known = list(known)
    shown = ", ".join(known[:most])
    return shown + (", ... (%d in all)" % len(known) if len(known) > most else "")


def flat_names(columns):
    """SERIES.METRIC names of the (series, metric) columns of Ensemble.metrics()."""
    return ["%s.%s" % (s, m) for s, m in columns]


def evaluate(condition, table, what="condition"):
    """The condition (text, or a function of one row) on a DataFrame of
    outcomes whose columns are SERIES.METRIC names: a boolean array."""
    if callable(condition):
        out = []
        for _, row in table.iterrows():
            try:
                value = condition(row)
            except Exception as error:  # the user's function: its failure named
                raise DiscoveryError("the %s function failed on a sample: %s: %s"
                                     % (what, type(error).__name__, error)) from None
            if not isinstance(value, (bool, np.bool_)):
                raise DiscoveryError("the %s function must give True or False, not %r"
                                     % (what, value))
            out.append(bool(value))
        return np.array(out, dtype=bool)
    parsed = Condition(condition, list(table.columns))
    return parsed.evaluate({n: table[n].to_numpy(dtype=np.float64) for n in parsed.names})
