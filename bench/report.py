"""Tables of the results, as aligned text or as Markdown, with reasons as numbered notes."""


class Notes:
    """Numbered notes under a table; the same text gets the same number, whichever workloads
    it is about."""

    def __init__(self):
        self.texts = []
        self.titles = {}

    def ref(self, text, title=""):
        if text not in self.texts:
            self.texts.append(text)
            self.titles[text] = []
        if title and title not in self.titles[text]:
            self.titles[text].append(title)
        return f"[{self.texts.index(text) + 1}]"

    def lines(self):
        return [f"[{i + 1}] " + (", ".join(self.titles[t]) + ": " if self.titles[t] else "") + t
                for i, t in enumerate(self.texts)]


def table(header, rows, markdown):
    """The rows under the header, as Markdown or as columns aligned with spaces."""
    if markdown:
        out = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
        out += ["| " + " | ".join(r) + " |" for r in rows]
        return "\n".join(out)
    widths = [max(len(str(r[i])) for r in [header] + rows) for i in range(len(header))]
    fmt = lambda r: "  ".join(str(c).ljust(w) for c, w in zip(r, widths)).rstrip()
    return "\n".join([fmt(header), fmt(["-" * w for w in widths])] + [fmt(r) for r in rows])


def ms(seconds):
    return f"{seconds * 1000:.1f}"


def verdict(ratio, goal):
    """A ratio with the goal it is held to, e.g. "0.35 (met <= 0.40)"."""
    if goal is None:
        return f"{ratio:.2f} (no goal)"
    return f"{ratio:.2f} ({'met' if ratio <= goal else 'missed'} <= {goal:.2f})"
