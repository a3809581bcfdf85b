import { useEffect, useMemo, useRef, useState } from "react";
import { FEEDBACK_ADDRESS } from "../lesson/view/links";
import { LessonView } from "../lesson/view";
import { onMac } from "../shell/keys";
import { DOWNLOAD_PAGE, PAGE_VERSION, UPDATES_CONFIGURED, updatesEnabled } from "../updates/settings";
import { inDesktopShell } from "../shell";
import type { ThirdParty } from "./generated";
import { HELP_GROUPS, HELP_PAGES, helpPage } from "./pages";
import { preparePage } from "./prepare";
import THIRD_PARTY from "./third-party.json";
import "./help.css";

/** When the headings of "On this page" are read again, after the page's formulas and figures have settled. */
const HEADINGS_AGAIN_MS = 300;

function Logo({ size }: { size: number }) {
  return (
    <svg className="help-logo" viewBox="0 0 24 24" width={size} height={size} aria-hidden="true">
      <path
        d="M12 4a8 8 0 1 0 5.3 14L20 20.5M9 12.5l2.2 2.2L15.5 10"
        fill="none"
        stroke="currentColor"
        strokeWidth="2.2"
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </svg>
  );
}

/** A second-level heading's text without its section number ("2.1 "), drawn apart or written in. */
function headingLabel(heading: Element): string {
  const copy = heading.cloneNode(true) as Element;
  for (const number of copy.querySelectorAll(".secnum")) number.remove();
  return (copy.textContent ?? "").replace(/^\s*\d+(\.\d+)*\.?\s+/, "").trim();
}

/** Whether self-update is on: the build settings' copy at first, then, inside the program, the core's answer. */
function useUpdatesEnabled(): boolean {
  const [enabled, setEnabled] = useState(() => (inDesktopShell() ? false : UPDATES_CONFIGURED));
  useEffect(() => {
    if (!inDesktopShell()) return;
    let live = true;
    void updatesEnabled().then((on) => live && setEnabled(on));
    return () => {
      live = false;
    };
  }, []);
  return enabled;
}

/** The help: navigation on the left, the page drawn as a lesson, and the pager. */
export function HelpPage({ page: id }: { page: string }) {
  const page = helpPage(id);
  const updates = useUpdatesEnabled();
  const source = useMemo(
    () =>
      preparePage(page.id, page.source, {
        version: PAGE_VERSION,
        feedback: FEEDBACK_ADDRESS,
        mac: onMac(),
        updatesEnabled: updates,
        downloadPage: DOWNLOAD_PAGE,
        thirdParty: THIRD_PARTY as ThirdParty,
      }),
    [page, updates],
  );
  const article = useRef<HTMLElement>(null);
  const [headings, setHeadings] = useState<readonly { label: string; element: Element }[]>([]);

  useEffect(() => {
    document.querySelector("main.main, main")?.scrollTo?.({ top: 0 });
    const read = () => {
      const found = [...(article.current?.querySelectorAll(".kvd-doc h2") ?? [])];
      setHeadings(found.map((element) => ({ label: headingLabel(element), element })));
    };
    read();
    const again = window.setTimeout(read, HEADINGS_AGAIN_MS);
    return () => window.clearTimeout(again);
  }, [page.id, source]);

  const at = HELP_PAGES.indexOf(page);
  const previous = at > 0 ? HELP_PAGES[at - 1] : null;
  const next = at < HELP_PAGES.length - 1 ? HELP_PAGES[at + 1] : null;

  return (
    <div className="help-frame" data-page="help" data-help={page.id}>
      <nav className="help-nav" aria-label="Help">
        <div className="help-nav-head">
          <Logo size={18} />
          <strong>Help</strong>
          <span className="badge">{PAGE_VERSION}</span>
        </div>
        {HELP_GROUPS.map((group) => (
          <div className="help-nav-group" key={group}>
            <div className="help-nav-group-name">{group}</div>
            {HELP_PAGES.filter((p) => p.group === group).map((p) => (
              <a
                key={p.id}
                href={`#/help/${p.id}`}
                className={p.id === page.id ? "current" : undefined}
                aria-current={p.id === page.id ? "page" : undefined}
              >
                {p.title}
              </a>
            ))}
          </div>
        ))}
        {headings.length > 1 && (
          <div className="help-nav-group help-on-page">
            <div className="help-nav-group-name">On this page</div>
            {headings.map(({ label, element }, index) => (
              <button
                type="button"
                key={`${index}-${label}`}
                className="link-button"
                onClick={() => element.scrollIntoView({ behavior: "smooth", block: "start" })}
              >
                {label}
              </button>
            ))}
          </div>
        )}
      </nav>
      <article className="help help-article" ref={article}>
        <div className="help-crumb">
          <a href="#/help">Help</a> › {page.group}
        </div>
        {page.id === "about" && <Logo size={56} />}
        <LessonView source={source} bibliography={{}} untrusted />
        {page.id === "index" && (
          <div className="help-cards">
            {HELP_PAGES.filter((p) => p.id !== "index").map((p) => (
              <a key={p.id} className="help-card" href={`#/help/${p.id}`}>
                <span className="help-card-group">{p.group}</span>
                <strong className="help-card-title">{p.title}</strong>
                <span className="help-card-blurb">{p.blurb}</span>
              </a>
            ))}
          </div>
        )}
        <nav className="help-pager" aria-label="Previous and next pages">
          {previous && (
            <a className="help-card help-previous" href={`#/help/${previous.id}`}>
              <span className="help-card-group">Previous</span>
              <strong className="help-card-title">{previous.title}</strong>
            </a>
          )}
          {next && (
            <a className="help-card help-next" href={`#/help/${next.id}`}>
              <span className="help-card-group">Next</span>
              <strong className="help-card-title">{next.title}</strong>
            </a>
          )}
        </nav>
      </article>
    </div>
  );
}
