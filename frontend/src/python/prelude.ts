// The Python that runs before and after every script, in the script's own
// fresh namespace, under the file name "<prelude>" so that its frames count
// as library code in a traceback.

export const PRELUDE_FILE = "<prelude>";

export const PRELUDE = `import matplotlib as _matplotlib
_matplotlib.use("agg")
import matplotlib.pyplot as _plt
from __main__ import _kvd_show


def show_html(html, title=""):
    _kvd_show("html", str(html), str(title))


def show_tex(tex, title=""):
    _kvd_show("tex", str(tex), str(title))


def _kvd_svg(figure):
    import io
    buffer = io.StringIO()
    figure.savefig(buffer, format="svg", bbox_inches="tight")
    return buffer.getvalue()


def show(obj=None, title=""):
    if obj is None:
        for number in _plt.get_fignums():
            _kvd_show("svg", _kvd_svg(_plt.figure(number)), str(title))
        _plt.close("all")
        return
    module = type(obj).__module__ or ""
    if module.startswith("matplotlib.figure"):
        _kvd_show("svg", _kvd_svg(obj), str(title))
        _plt.close(obj)
        return
    if module.startswith("sympy"):
        import sympy
        _kvd_show("tex", sympy.latex(obj), str(title))
        return
    if module.startswith("bokeh"):
        from bokeh.embed import file_html
        from bokeh.resources import INLINE
        _kvd_show("html", file_html(obj, INLINE, title or "plot"), str(title))
        return
    for method, kind in (("_repr_html_", "html"), ("_repr_svg_", "svg"), ("_repr_latex_", "tex")):
        shown = getattr(obj, method, None)
        if callable(shown):
            data = shown()
            if data:
                data = str(data)
                if kind == "tex":
                    data = data.strip().strip("$").strip()
                _kvd_show(kind, data, str(title))
                return
    print(obj)


_plt.show = lambda *args, **kwargs: show()
`;

/** Shows the figures a script left open. */
export const EPILOGUE = `if _plt.get_fignums():
    show()
`;
