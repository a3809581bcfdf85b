// The search page: one query over the lessons' blocks, the declarations of
// the packs' Lean files and Mathlib's declaration index, with kind and
// source filters. Results come from the text itself.

import { type CSSProperties, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { errorText } from "../shell/errors";
import { command, inDesktopShell } from "../shell";
import { navigate } from "../shell/frame";
import { TexView } from "../tex";
import { declHref, leanProject, readLeanSteps } from "../lean";
import { readDeclarations, type Reading, type ReadingCard } from "../lean/reading/declarations";
import { StatementLines } from "../lean/view/LemmaCard";
import { kindColour, kindGroup, leanEntries, lessonEntries, rankEntries, type SearchEntry } from "../lesson-check";
import type { Pack } from "../lesson/packs";
import {
  anyFilter,
  browsing,
  docPieces,
  facetCounts,
  type Filters,
  formulaPieces,
  isBlank,
  KIND_GROUPS,
  type KindGroup,
  leanKindPill,
  lessonPill,
  type LibraryHit,
  type LibraryResult,
  libraryShown,
  nothingMatchesText,
  readLibraryResult,
  shortName,
  shownOf,
  type Source,
  SOURCES,
  type TextPiece,
  thousands,
} from "./model";
import "./search.css";

/** How long the library search waits after the last keystroke. */
export const LIBRARY_DELAY_MS = 200;

// Kept for the page's life: leaving the page and coming back restores them.
const kept = { query: "", groups: new Set<KindGroup>(), sources: new Set<Source>() };

/** Forgets the kept query and filters (tests). */
export function forgetSearch(): void {
  kept.query = "";
  kept.groups = new Set();
  kept.sources = new Set();
}

type Building = "no" | "running" | { built: unknown } | { failed: string };

function Pieces({ pieces }: { pieces: readonly TextPiece[] }) {
  return (
    <>
      {pieces.map((piece, i) => {
        if ("tex" in piece) return <TexView key={i} source={piece.tex} display={piece.display} />;
        if ("code" in piece) return <code key={i}>{piece.code}</code>;
        if ("bold" in piece) return <strong key={i}>{piece.bold}</strong>;
        return <span key={i}>{piece.text}</span>;
      })}
    </>
  );
}

function Hit({
  kind,
  pill,
  title,
  href,
  open,
  where,
  children,
}: {
  kind: string;
  pill: string;
  title: React.ReactNode;
  href?: string;
  open?: (() => void) | null;
  where: React.ReactNode;
  children: React.ReactNode;
}) {
  return (
    <article className="search-hit" data-kind={kind} style={{ "--env": kindColour(kind) } as CSSProperties}>
      <div className="search-hit-head">
        <span className="search-pill">{pill}</span>
        {href ? (
          <a className="search-title" href={href}>
            {title}
          </a>
        ) : (
          <button type="button" className="search-title" disabled={!open} onClick={open ?? undefined}>
            {title}
          </button>
        )}
      </div>
      <div className="search-where">{where}</div>
      <div className="search-excerpt">{children}</div>
    </article>
  );
}

function LessonHit({ entry }: { entry: SearchEntry }) {
  const { pill, title } = lessonPill(entry);
  const open = entry.lessonId ? () => void navigate(entry.lessonId!, entry.anchor ?? null) : null;
  return (
    <Hit
      kind={entry.kind}
      pill={pill}
      title={<Pieces pieces={formulaPieces(title)} />}
      open={open}
      where={
        <>
          {entry.where}
          {entry.lean && ` · Lean ${entry.lean}`}
        </>
      }
    >
      <Pieces pieces={formulaPieces(entry.text)} />
    </Hit>
  );
}

/** The card of the file's reading whose lines hold the line. */
function cardAt(reading: Reading | undefined, line: number | undefined): ReadingCard | null {
  if (!reading || line === undefined) return null;
  return reading.cards.find((card) => card.line <= line && line <= card.endLine) ?? null;
}

function LeanHit({ entry, reading }: { entry: SearchEntry; reading: Reading | undefined }) {
  const card = cardAt(reading, entry.line);
  const name = entry.lean ?? entry.title;
  const open = entry.lessonId ? () => void navigate(entry.lessonId!, entry.anchor ?? null) : null;
  return (
    <Hit
      kind={entry.kind}
      pill={card ? card.label : leanKindPill(entry.kind)}
      title={<code>{shortName(name)}</code>}
      open={open}
      where={
        <>
          Lean · {entry.file}, line {(entry.line ?? 0) + 1}
          {entry.lean && entry.module && (
            <>
              {" · "}
              <a href={declHref(entry.module, entry.lean)}>its page</a>
            </>
          )}
        </>
      }
    >
      {card && !card.unreadable ? (
        <>
          <StatementLines sentences={card.statement} depths={card.statementDepths} lemmas={reading?.lemmas} />
          {card.display && <TexView source={card.display} display />}
        </>
      ) : (
        <pre className="search-source">{entry.text}</pre>
      )}
    </Hit>
  );
}

function LibraryHitView({ hit }: { hit: LibraryHit }) {
  return (
    <Hit
      kind={hit.kind}
      pill={leanKindPill(hit.kind)}
      title={<code>{hit.name}</code>}
      href={declHref(hit.module, hit.name)}
      where={`Mathlib · ${hit.module}`}
    >
      <Pieces pieces={docPieces(hit.doc)} />
    </Hit>
  );
}

function Group({ title, count, children }: { title: React.ReactNode; count: number; children: React.ReactNode }) {
  return (
    <section className="search-group">
      <h2>
        {title} <span className="badge">{count}</span>
      </h2>
      {children}
    </section>
  );
}

// Built once per set of packs: the page opens again without parsing every lesson.
const builtEntries = new WeakMap<readonly Pack[], SearchEntry[]>();
function entriesOf(packs: readonly Pack[]): SearchEntry[] {
  let entries = builtEntries.get(packs);
  if (!entries) builtEntries.set(packs, (entries = [...lessonEntries(packs), ...leanEntries(packs)]));
  return entries;
}

/** The readings of every Lean file of the packs, read one after another while the page is open. */
function usePackReadings(packs: readonly Pack[]): ReadonlyMap<string, Reading> {
  const [readings, setReadings] = useState<ReadonlyMap<string, Reading>>(new Map());
  useEffect(() => {
    if (!inDesktopShell()) return;
    let open = true;
    void (async () => {
      for (const pack of packs) {
        for (const [path, code] of Object.entries(pack.files)) {
          if (!path.endsWith(".lean")) continue;
          if (!open) return;
          try {
            const reading = readDeclarations(await readLeanSteps(code));
            if (!open) return;
            setReadings((known) => new Map(known).set(path, reading));
          } catch {
            // A file Lean could not read shows its hits with their source text.
          }
        }
      }
    })();
    return () => {
      open = false;
    };
  }, [packs]);
  return readings;
}

export function SearchPage({ packs }: { packs: readonly Pack[] }) {
  const desktop = inDesktopShell();
  const [query, setQueryState] = useState(kept.query);
  const [groups, setGroupsState] = useState<ReadonlySet<KindGroup>>(kept.groups);
  const [sources, setSourcesState] = useState<ReadonlySet<Source>>(kept.sources);
  const [result, setResult] = useState<LibraryResult | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [building, setBuilding] = useState<Building>("no");
  const [builds, setBuilds] = useState(0);
  // A library answer is awaited for the query as it stands.
  const [waiting, setWaiting] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const asked = useRef(0);

  const setQuery = (value: string) => setQueryState((kept.query = value));
  const setGroups = (value: Set<KindGroup>) => setGroupsState((kept.groups = value));
  const setSources = (value: Set<Source>) => setSourcesState((kept.sources = value));

  useEffect(() => field.current?.focus(), []);

  const entries = useMemo(() => entriesOf(packs), [packs]);
  const readings = usePackReadings(packs);
  const filters: Filters = { groups, sources };
  const blank = isBlank(query);
  const matched = useMemo(() => (blank ? entries : rankEntries(entries, query)), [entries, query, blank]);

  // The library search: LIBRARY_DELAY_MS after the last change, counted from
  // the change itself (the page draws the lessons' hits meanwhile), and again
  // after a build. An answer to an older query is dropped.
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const askLibrary = useCallback(
    (text: string) => {
      const ask = ++asked.current;
      clearTimeout(timer.current);
      if (!desktop || isBlank(text)) {
        setResult(null);
        setError(null);
        setWaiting(false);
        return;
      }
      setWaiting(true);
      timer.current = setTimeout(() => {
        command("lean_search", { project: leanProject(), query: text, limit: 40 }).then(
          (answer) => {
            if (ask !== asked.current) return;
            setResult(readLibraryResult(answer));
            setError(null);
            setWaiting(false);
          },
          (failure) => {
            if (ask !== asked.current) return;
            setError(errorText(failure));
            setResult(null);
            setWaiting(false);
          },
        );
      }, LIBRARY_DELAY_MS);
    },
    [desktop],
  );
  const changeQuery = (value: string) => {
    setQuery(value);
    askLibrary(value);
  };

  // On opening (with the query kept from before) and after each build.
  useEffect(() => {
    askLibrary(kept.query);
    return () => {
      // Leaving the page drops the pending search and any answer still to come.
      clearTimeout(timer.current);
      asked.current++;
    };
  }, [askLibrary, builds]);

  const build = useCallback(async () => {
    setBuilding("running");
    try {
      setBuilding({ built: await command("lean_index_build", { project: leanProject() }) });
    } catch (failure) {
      setBuilding({ failed: errorText(failure) });
    }
    setBuilds((n) => n + 1);
  }, []);

  const library = libraryShown(query, filters) && result ? result.entries.filter((hit) => groups.size === 0 || groups.has(kindGroup(hit.kind))) : [];
  const counts = facetCounts(matched, result?.entries ?? [], query, filters);
  const showing = !blank || browsing(query, filters);
  // The lessons' and packs' hits change with the query and the filters only:
  // a library answer redraws the Mathlib group alone.
  const lessonHits = useMemo(() => (showing ? shownOf(matched, "lesson", { groups, sources }) : []), [showing, matched, groups, sources]);
  const leanHits = useMemo(() => (showing ? shownOf(matched, "lean", { groups, sources }) : []), [showing, matched, groups, sources]);
  const lessonGroup = useMemo(
    () =>
      lessonHits.length > 0 && (
        <Group title="In the lessons" count={lessonHits.length}>
          {lessonHits.map((entry, i) => (
            <LessonHit key={`${entry.lessonId}-${entry.anchor}-${i}`} entry={entry} />
          ))}
        </Group>
      ),
    [lessonHits],
  );
  const leanGroup = useMemo(
    () =>
      leanHits.length > 0 && (
        <Group title="In the packs' Lean" count={leanHits.length}>
          {leanHits.map((entry, i) => (
            <LeanHit key={`${entry.file}-${entry.line}-${i}`} entry={entry} reading={entry.file ? readings.get(entry.file) : undefined} />
          ))}
        </Group>
      ),
    [leanHits, readings],
  );
  const withLibrary = libraryShown(query, filters);
  const unready = withLibrary && result !== null && !result.ready;
  const nothing = showing && lessonHits.length === 0 && leanHits.length === 0 && library.length === 0 && !unready && !(withLibrary && error);

  const toggle = <T,>(set: ReadonlySet<T>, value: T) => {
    const next = new Set(set);
    if (next.has(value)) next.delete(value);
    else next.add(value);
    return next;
  };

  const buildButton = (label: string, text: string) => (
    <>
      <button type="button" aria-label={label} disabled={building === "running"} onClick={() => void build()}>
        {building === "running" ? "Building the index…" : text}
      </button>
      {typeof building === "object" && "failed" in building && <span className="search-build-failed">failed: {building.failed}</span>}
    </>
  );

  return (
    <section className="search-page" data-page="search" data-settled={waiting ? "false" : "true"}>
      <h1>Search</h1>
      <input
        ref={field}
        className="search-input"
        type="search"
        value={query}
        placeholder="mean value, sorted, derivative zero constant, mergeSort…"
        aria-label="Search theorems, lemmas, definitions and proofs"
        onChange={(event) => changeQuery(event.target.value)}
      />
      <div className="search-facets">
        <div className="search-facet-row">
          <span className="search-facet-name">Kinds</span>
          {KIND_GROUPS.filter((group) => counts.groups[group.id] > 0 || groups.has(group.id)).map((group) => (
            <button
              key={group.id}
              type="button"
              aria-pressed={groups.has(group.id)}
              onClick={() => setGroups(toggle(groups, group.id) as Set<KindGroup>)}
            >
              {group.label} <span className="search-count">{counts.groups[group.id]}</span>
            </button>
          ))}
        </div>
        <div className="search-facet-row">
          <span className="search-facet-name">Where</span>
          {SOURCES.filter((source) => source.id !== "library" || (!blank && desktop)).map((source) => (
            <button
              key={source.id}
              type="button"
              aria-pressed={sources.has(source.id)}
              onClick={() => setSources(toggle(sources, source.id) as Set<Source>)}
            >
              {source.label}
              {showing && <span className="search-count"> {counts.sources[source.id]}</span>}
            </button>
          ))}
          {anyFilter(filters) && (
            <button
              type="button"
              aria-label="Clear the filters"
              onClick={() => {
                setGroups(new Set());
                setSources(new Set());
              }}
            >
              Clear
            </button>
          )}
        </div>
      </div>

      {!showing && (
        <div className="search-intro">
          <p>Searches the lessons, their Lean, and all of Mathlib.</p>
          <p>Every word must match. The best matches come first.</p>
          <p>Pick a kind above to see all of it.</p>
          <p>No AI here: results come from the text itself.</p>
        </div>
      )}

      {lessonGroup}
      {leanGroup}
      {withLibrary && !desktop && <p className="search-note">Mathlib is searched inside the app, where Lean runs.</p>}
      {withLibrary && desktop && error !== null && (
        <section className="search-group">
          <h2>In Mathlib</h2>
          <p className="search-error">Mathlib could not be searched: {error}</p>
        </section>
      )}
      {withLibrary && desktop && result?.ready && (library.length > 0 || result.stale) && (
        <Group title={`In Mathlib${groups.size === 0 ? ` (${thousands(result.total)} declarations)` : ""}`} count={library.length}>
          {result.stale && (
            <p className="search-note">
              This pack's index was built by an earlier version of the app. Search works; build it again (about a minute) so a
              declaration's page groups what the library proves about it.{" "}
              {buildButton("Build the index of Mathlib's names again (about a minute)", "Build it again")}
            </p>
          )}
          {library.map((hit) => (
            <LibraryHitView key={`${hit.module}.${hit.name}`} hit={hit} />
          ))}
        </Group>
      )}
      {unready && desktop && (
        <section className="search-group">
          <h2>In Mathlib</h2>
          <p className="search-note">
            Mathlib's names are searched from an index built once for this pack, by Lean itself: about a minute, and up to 6 GB of
            memory while it runs, so close other heavy programs first (a local language model, for one).
          </p>
          {buildButton("Build the index of Mathlib's names (about a minute, once)", "Build the index")}
        </section>
      )}
      {nothing && <p className="search-nothing">{nothingMatchesText(filters)}</p>}
    </section>
  );
}
