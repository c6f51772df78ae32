"""The definitions of a Gappa script, evaluated in exact rational arithmetic.

Reads what the scripts here use: rounding operators `@name = fixed<E,dn>;`
(down to a multiple of 2^E) and `fixed<E,ne>` (to nearest, ties to even),
definitions `name = expression;` over + - * /, parentheses, numbers (12,
0.5, 1b-19, 0x1.a2p-104) and calls of the rounding operators, and the
hypotheses `name in [lo, hi]` before the first `->` of the proposition.
"""
from fractions import Fraction
import re

TOKEN = re.compile(r'\s*(?:(0x[0-9a-fA-F.]+p-?\d+)|(\d+(?:\.\d+)?(?:b-?\d+)?)|([A-Za-z_]\w*)|(\S))')


def number(text):
    if text.startswith('0x'):
        return Fraction(float.fromhex(text))  # exact: the scripts' literals fit a double
    mantissa, _, exponent = text.partition('b')
    return Fraction(mantissa) * Fraction(2) ** int(exponent or 0)


def rounded(x, exponent, mode):
    """x rounded to a multiple of 2^exponent: down, or to nearest even."""
    numerator, denominator = x.numerator, x.denominator
    if exponent < 0:
        numerator <<= -exponent
    else:
        denominator <<= exponent
    if mode == 'dn':
        n = numerator // denominator
    else:
        n = round(Fraction(numerator, denominator))  # Fraction.__round__ rounds half to even
    return Fraction(n) * Fraction(2) ** exponent


class Script:
    def __init__(self, text):
        text = re.sub(r'#[^\n]*', '', text)
        proposition = re.search(r'\{(.*?)\}', text, re.S)
        self.operators = {}
        self.definitions = {}
        statements = text.split(';')
        if proposition:
            statements = (text[:proposition.start()] + ';' + text[proposition.end():]).split(';')
        for statement in statements:
            statement = statement.strip()
            operator = re.fullmatch(r'@(\w+)\s*=\s*fixed<(-?\d+),(dn|ne)>', statement)
            definition = re.fullmatch(r'(\w+)\s*=\s*(.+)', statement, re.S)
            if operator:
                self.operators[operator.group(1)] = (int(operator.group(2)), operator.group(3))
            elif definition and '->' not in statement:
                self.definitions[definition.group(1)] = folded(Parser(definition.group(2), self.operators).tree)
        self.hypotheses = {}
        if proposition:
            before = proposition.group(1).split('->')[0]
            for name, lo, hi in re.findall(r'(\w+) in \[([^,\]]+),([^\]]+)\]', before):
                bounds = [evaluate(Parser(bound, {}).tree, {}.__getitem__) for bound in (lo, hi)]
                self.hypotheses[name] = tuple(bounds)

    def evaluate(self, inputs):
        """The value of every definition for these inputs (name -> Fraction),
        computed on demand: evaluation[name]."""
        return Evaluation(self, inputs)

    def names_used(self, name):
        """The definitions and inputs that a definition reads, directly."""
        return set(leaves(self.definitions[name]))


class Evaluation:
    def __init__(self, script, inputs):
        self.script = script
        self.values = dict(inputs)

    def __getitem__(self, name):
        if name not in self.values:
            self.values[name] = evaluate(self.script.definitions[name], self.__getitem__)
        return self.values[name]


def evaluate(tree, lookup):
    kind = tree[0]
    if kind == 'number':
        return tree[1]
    if kind == 'name':
        return lookup(tree[1])
    if kind == 'negate':
        return -evaluate(tree[1], lookup)
    if kind == 'round':
        return rounded(evaluate(tree[3], lookup), tree[1], tree[2])
    a, b = evaluate(tree[1], lookup), evaluate(tree[2], lookup)
    return {'+': a + b, '-': a - b, '*': a * b}[kind] if kind != '/' else a / b


def folded(tree):
    """The tree with each part that reads no name replaced by its value."""
    if tree[0] in ('number', 'name'):
        return tree
    tree = tuple(folded(child) if isinstance(child, tuple) else child for child in tree)
    if all(child[0] == 'number' for child in tree[1:] if isinstance(child, tuple)):
        return ('number', evaluate(tree, None))
    return tree


def leaves(tree):
    if tree[0] == 'name':
        yield tree[1]
    elif tree[0] != 'number':
        for child in tree[1:]:
            if isinstance(child, tuple):
                yield from leaves(child)


class Parser:
    """An expression as a tree of ('+', a, b), ('negate', a), ('round',
    exponent, mode, a), ('number', value) and ('name', name)."""

    def __init__(self, text, operators):
        self.tokens = TOKEN.findall(text)
        self.operators = operators
        self.at = 0
        self.tree = self._sum()
        if self.at != len(self.tokens):
            raise ValueError('cannot read %r' % text)

    def _peek(self):
        return self.tokens[self.at][3] if self.at < len(self.tokens) else None

    def _take(self):
        token = self.tokens[self.at]
        self.at += 1
        return token

    def _binary(self, operand, symbols):
        tree = operand()
        while self._peek() in symbols:
            tree = (self._take()[3], tree, operand())
        return tree

    def _sum(self):
        return self._binary(self._product, ('+', '-'))

    def _product(self):
        return self._binary(self._factor, ('*', '/'))

    def _closed(self):
        tree = self._sum()
        if self._take()[3] != ')':
            raise ValueError('a parenthesis is not closed')
        return tree

    def _factor(self):
        hexadecimal, decimal, name, symbol = self._take()
        if symbol == '-':
            return ('negate', self._factor())
        if symbol == '(':
            return self._closed()
        if hexadecimal or decimal:
            return ('number', number(hexadecimal or decimal))
        if name in self.operators and self._peek() == '(':
            self._take()
            return ('round',) + self.operators[name] + (self._closed(),)
        if not name:
            raise ValueError('unexpected %r' % symbol)
        return ('name', name)
