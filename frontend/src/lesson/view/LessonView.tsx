import { Fragment, memo, type MouseEvent, type ReactElement, type ReactNode, useMemo, useRef } from "react";
import type { Definition, Nodes, Paragraph } from "mdast";
import {
  type Bibliography,
  citationText,
  type CslRecord,
  doiLink,
  type LabelRecord,
  type LessonDoc,
  lessonData,
  parseLesson,
  sourceName,
} from "..";
import { openFeedback, showAnchor } from "../../shell/frame";
import { docId } from "./anchors";
import { type FootnotePlan, type LeanMark, LessonContext, linkDefinitions, planFootnotes, type ViewContext } from "./context";
import { linkAction, linkAddress } from "./links";
import { useBlocksInSteps } from "./in-steps";
import { PendingBlock, RUN_OF, useNearBlocks } from "./on-screen";
import { drawingToken, drawsTheSame } from "./reuse";
import { editAttributes, footnoteSlug, renderChildren, renderNode } from "./render";
import "./view.css";

export interface LessonViewProps {
  /** The lesson text. */
  readonly source: string;
  /** Key to CSL record. */
  readonly bibliography?: Bibliography | Readonly<Record<string, CslRecord>>;
  /** Path inside the pack ("CollegeDemos/MeanValue.lean") to the file's text. */
  readonly files?: Readonly<Record<string, string>>;
  /** Labels of another document (the open lesson, for the assistant's answers). */
  readonly extraLabels?: ReadonlyMap<string, LabelRecord>;
  /** No problems list, and the article is marked compact. */
  readonly compact?: boolean;
  /** The text did not come from a pack: drafts, help pages, the assistant's answers. */
  readonly untrusted?: boolean;
  /** Every element with a source range carries it, for editing in place. */
  readonly editable?: boolean;
  /** A badge for a Lean block whose code was checked elsewhere. */
  readonly leanMark?: LeanMark;
  /** `source` already read with these `extraLabels` (off the main thread, say): it is not read again. */
  readonly doc?: LessonDoc;
  /**
   * Only the first this many top-level blocks, without notes and references:
   * a long text drawn a few blocks a step, each block drawn once.
   */
  readonly upTo?: number;
  /**
   * With `upTo`: of the next top-level block, a paragraph, its first this
   * many children too, so that a very long paragraph can be drawn in steps.
   * The paragraph is hidden until it is whole: the browser lays it out once,
   * not again at every step.
   */
  readonly partial?: number;
  /**
   * With `upTo`: blocks drawn after the first `upTo` (and the part of the
   * next), made with `LessonBlock` by readings of their own, keyed by the
   * place each will have in the whole reading. They are in the same list as
   * the whole reading's blocks, so that a block that takes the place of one
   * of them and draws the same keeps its elements: a streamed answer's
   * blocks are not drawn anew when the whole answer is.
   */
  readonly after?: readonly ReactElement[];
  /**
   * A long text's blocks drawn a step at a time from the top, the page
   * given back between steps; notes, references and problems come once
   * every block is drawn.
   */
  readonly inSteps?: boolean;
  /**
   * Only the blocks on screen or near it are drawn, each when it comes
   * near; the others are boxes of about their height.
   */
  readonly onScreen?: boolean;
}

const NO_FILES: Readonly<Record<string, string>> = {};
const NO_DEFINITIONS: ReadonlyMap<string, Definition> = new Map();
const NO_FOOTNOTES: FootnotePlan = { order: [], definitions: new Map(), references: new Map(), counts: new Map() };
const NO_RECORDS: Bibliography = new Map();

/** Records given as an object, made into a map once per object: an answer's every streamed block is drawn with them. */
const recordMaps = new WeakMap<object, Bibliography>();

function bibliographyMap(bibliography: LessonViewProps["bibliography"]): Bibliography {
  if (!bibliography) return NO_RECORDS;
  if (bibliography instanceof Map) return bibliography;
  let records = recordMaps.get(bibliography);
  if (records === undefined) {
    records = new Map(Object.entries(bibliography as Record<string, CslRecord>));
    recordMaps.set(bibliography, records);
  }
  return records;
}

/**
 * What the blocks of `doc` are drawn with, for blocks drawn by `LessonBlock`
 * in another lesson view's `after`.
 */
export function viewContext(
  doc: LessonDoc,
  { bibliography, files = NO_FILES, untrusted = false, leanMark }: Pick<LessonViewProps, "bibliography" | "files" | "untrusted" | "leanMark">,
): ViewContext {
  return {
    doc,
    bibliography: bibliographyMap(bibliography),
    numbers: new Map(doc.citations.map((key, index) => [key, index + 1])),
    files,
    untrusted,
    editable: false,
    leanMark,
    definitions: linkDefinitions(doc.root),
    footnotes: planFootnotes(doc.root),
  };
}

/**
 * The document's problems: the reader's, then missing references, then
 * missing files (unless `files` is null: the text names none).
 */
export function documentProblems(doc: LessonDoc, bibliography: Bibliography, files: Readonly<Record<string, string>> | null): string[] {
  const problems = doc.problems.map((p) => (p.line === undefined ? p.message : `line ${p.line}: ${p.message}`));
  for (const key of doc.citations) if (!bibliography.has(key)) problems.push(`No reference has the key ${key}`);
  if (files === null) return problems;
  const visit = (node: Nodes) => {
    if (node.type === "code") {
      const file = lessonData(node)?.attrs.file;
      if (file !== undefined && !Object.hasOwn(files, file)) problems.push(`No file ${file} in this pack`);
    }
    // A fence is a block: the inline content of paragraphs, headings and
    // tables, most of a long text's nodes, never holds one.
    if (node.type === "paragraph" || node.type === "heading" || node.type === "table") return;
    if ("children" in node) for (const child of node.children as Nodes[]) visit(child);
  };
  visit(doc.root);
  return problems;
}

function foundBadge(record: CslRecord, untrusted: boolean): ReactNode {
  const found = record.custom?.found;
  if (found && typeof found === "object" && typeof found.source === "string") {
    const name = sourceName(found.source);
    return (
      <a
        className="badge muted ref-found"
        href={typeof found.url === "string" ? linkAddress(found.url) : undefined}
        target="_blank"
        rel="noreferrer noopener"
        data-tip={`Found in ${name} on ${String(found.fetched ?? "")}: this entry is its record`}
      >
        ✓ {name}
      </a>
    );
  }
  if (!untrusted) return null;
  return (
    <span className="badge warn ref-found" data-tip="Typed by hand, not found in a catalogue: check it before relying on it">
      not checked
    </span>
  );
}

function ReferenceEntry({ id, record, untrusted }: { id: string; record: CslRecord | undefined; untrusted: boolean }) {
  if (!record) {
    return (
      <li id={docId(`ref-${id}`)} className="broken">
        {id}: no such entry in the bibliography
      </li>
    );
  }
  const text = citationText(record);
  const doi = text.doi ? linkAddress(doiLink(text.doi)) : undefined;
  const badge = foundBadge(record, untrusted);
  return (
    <li id={docId(`ref-${id}`)}>
      {text.authors ? `${text.authors}, ` : null}
      <i>{text.title}</i>
      {text.rest ? `, ${text.rest}` : null}.
      {text.doi && (
        <>
          {" "}
          <a className="doi" href={doi} target="_blank" rel="noreferrer noopener">
            doi:{text.doi}
          </a>
        </>
      )}
      {badge && <> {badge}</>}
    </li>
  );
}

function References({ ctx }: { ctx: ViewContext }) {
  if (ctx.doc.citations.length === 0) return null;
  return (
    <section className="references" aria-label="References">
      <h2>References</h2>
      <ol>
        {ctx.doc.citations.map((key) => (
          <ReferenceEntry key={key} id={key} record={ctx.bibliography.get(key)} untrusted={ctx.untrusted} />
        ))}
      </ol>
    </section>
  );
}

/** The notes, numbered by their first reference, each with links back to its references. */
function Footnotes({ ctx }: { ctx: ViewContext }) {
  const { order, definitions, counts } = ctx.footnotes;
  const items = order.flatMap((id, index) => {
    const note = definitions.get(id);
    if (!note) return [];
    const slug = footnoteSlug(id);
    const backs = Array.from({ length: counts.get(id) ?? 0 }, (_, i) => {
      const reuse = i + 1;
      return (
        <Fragment key={reuse}>
          {i > 0 ? " " : null}
          <a
            href={`#user-content-fnref-${slug}${reuse > 1 ? `-${reuse}` : ""}`}
            data-footnote-backref=""
            aria-label={`Back to reference ${index + 1}${reuse > 1 ? `-${reuse}` : ""}`}
            className="data-footnote-backref"
          >
            ↩{reuse > 1 ? <sup>{reuse}</sup> : null}
          </a>
        </Fragment>
      );
    });
    const last = note.children[note.children.length - 1];
    const body =
      last && last.type === "paragraph" ? (
        <>
          {renderChildren(ctx, { ...note, children: note.children.slice(0, -1) })}
          <p>
            {renderChildren(ctx, last)} {backs}
          </p>
        </>
      ) : (
        <>
          {renderChildren(ctx, note)}
          {backs}
        </>
      );
    return [
      <li key={id} id={docId(`user-content-fn-${slug}`)}>
        {body}
      </li>,
    ];
  });
  if (items.length === 0) return null;
  return (
    <section data-footnotes="" className="footnotes">
      <h2 className="sr-only" id={docId("footnote-label")}>
        Footnotes
      </h2>
      <ol>{items}</ol>
    </section>
  );
}

/**
 * The document's problems, worked out apart from the view's own drawing: in
 * a long text, looking through the whole tree for them takes a while, and
 * the page can be given back before it.
 */
const Problems = memo(function Problems({ doc, bibliography, files }: { doc: LessonDoc; bibliography: Bibliography; files: Readonly<Record<string, string>> | null }) {
  const problems = documentProblems(doc, bibliography, files);
  if (problems.length === 0) return null;
  return (
    <aside className="doc-problems" aria-label="Problems in this document">
      <h2>Problems</h2>
      <ul>
        {problems.map((problem, index) => (
          <li key={index}>{problem}</li>
        ))}
      </ul>
    </aside>
  );
});

/**
 * Children of a long paragraph drawn as runs of this many, each drawn again
 * only when it changes: a paragraph drawn in steps costs each step what it
 * adds, not the whole paragraph again.
 */
const RUN = 64;

/** Children `start` to `end` of a paragraph, as the paragraph draws them. */
const InlineRun = memo(function InlineRun({ ctx, node, start, end }: { ctx: ViewContext; node: Paragraph; start: number; end: number }) {
  return node.children.slice(start, end).map((child, i) => renderNode(ctx, child, start + i, true, {}));
});

/**
 * A top-level paragraph in runs of children, the first `shown` of them,
 * hidden while that is not all; whole, the same elements as drawn at once.
 */
function LongParagraph({ ctx, node, shown }: { ctx: ViewContext; node: Paragraph; shown: number }) {
  const runs: ReactNode[] = [];
  for (let start = 0; start < shown; start += RUN) runs.push(<InlineRun key={start} ctx={ctx} node={node} start={start} end={Math.min(start + RUN, shown)} />);
  return (
    <p {...editAttributes(ctx, node, "block")} hidden={shown < node.children.length || undefined}>
      {runs}
    </p>
  );
}

/**
 * One top-level block, drawn again only when it would draw differently: a
 * new reading of an edited text keeps the blocks the edit did not change.
 * With `source`, the text read, a block is known by its own text; in an
 * editable view its source ranges count from `origin`, where it starts.
 */
export const LessonBlock = memo(function TopBlock({
  ctx,
  node,
  index,
  shown,
  origin,
}: {
  ctx: ViewContext;
  node: Nodes;
  index: number;
  shown?: number;
  source?: string;
  origin?: number;
}) {
  const own = useMemo(() => (origin === undefined ? ctx : { ...ctx, origin }), [ctx, origin]);
  if (node.type === "paragraph" && (shown !== undefined || node.children.length > RUN)) {
    return <LongParagraph ctx={own} node={node} shown={Math.min(shown ?? node.children.length, node.children.length)} />;
  }
  return renderNode(own, node, index, false, {});
}, drawsTheSame);

/**
 * A lesson drawn as a page: numbered sections and blocks, equations,
 * references with hover cards, numbered citations and the reference list,
 * fenced blocks by language, and the document's problems.
 */
export function LessonView({
  source,
  bibliography,
  files = NO_FILES,
  extraLabels,
  compact = false,
  untrusted = false,
  editable = false,
  leanMark,
  doc: read,
  upTo,
  partial,
  after,
  inSteps = false,
  onScreen = false,
}: LessonViewProps) {
  const doc = useMemo(() => read ?? parseLesson(source, { extraLabels }), [read, source, extraLabels]);
  const records = useMemo(() => bibliographyMap(bibliography), [bibliography]);
  const numbers = useMemo(() => new Map(doc.citations.map((key, index) => [key, index + 1])), [doc]);
  // Each looks through the whole tree, which in a long text takes a while:
  // not where the text cannot hold what it looks for.
  const definitions = useMemo(() => (source.includes("]:") ? linkDefinitions(doc.root) : NO_DEFINITIONS), [doc, source]);
  const footnotes = useMemo(() => (source.includes("[^") ? planFootnotes(doc.root) : NO_FOOTNOTES), [doc, source]);
  const lastCtx = useRef<ViewContext | null>(null);
  const ctx: ViewContext = useMemo(() => {
    const made = { doc, bibliography: records, numbers, files, untrusted, editable, leanMark, definitions, footnotes };
    return { ...made, drawsLike: drawingToken(lastCtx.current, made) };
  }, [doc, records, numbers, files, untrusted, editable, leanMark, definitions, footnotes]);
  lastCtx.current = ctx;

  const article = useRef<HTMLElement>(null);
  const near = useNearBlocks(onScreen && upTo === undefined, article);
  const drawn = useBlocksInSteps(doc.root.children.length, inSteps && near.drawn === null && upTo === undefined);
  const whole = upTo === undefined && drawn >= doc.root.children.length;
  // An editable view's blocks are held by an element that says where each
  // starts, so that a block moved by an edit keeps its elements.
  const held = upTo === undefined && (editable || near.drawn !== null);
  const drawBlock = (node: Nodes, index: number) => {
    if (near.drawn !== null && !near.drawn.has(index)) return <PendingBlock key={index} index={index} blocks={doc.root.children} start={index} end={index + 1} watch={near.watch} />;
    const origin = held && editable ? node.position?.start.offset : undefined;
    const block = <LessonBlock key={index} ctx={ctx} node={node} index={index} source={source} origin={origin} />;
    if (!held) return block;
    return (
      <div key={index} className="kvd-block" data-block={index} data-at={origin}>
        {block}
      </div>
    );
  };
  const shownBlocks = doc.root.children.slice(0, upTo ?? drawn);
  const blocks: ReactElement[] = [];
  if (near.drawn === null) {
    shownBlocks.forEach((node, index) => blocks.push(drawBlock(node, index)));
  } else {
    for (let start = 0, run = 0; start < shownBlocks.length; start += RUN_OF, run++) {
      const end = Math.min(start + RUN_OF, shownBlocks.length);
      if (near.opened.has(run)) {
        for (let index = start; index < end; index++) blocks.push(drawBlock(shownBlocks[index]!, index));
      } else {
        blocks.push(<PendingBlock key={`run-${run}`} run index={run} blocks={doc.root.children} start={start} end={end} watch={near.watch} />);
      }
    }
  }
  if (upTo !== undefined) {
    if (partial !== undefined && partial > 0 && doc.root.children[upTo]?.type === "paragraph") {
      blocks.push(<LessonBlock key={upTo} ctx={ctx} node={doc.root.children[upTo]!} index={upTo} shown={partial} />);
    }
    if (after) blocks.push(...after);
  }

  const onClick = (event: MouseEvent<HTMLElement>) => {
    if (event.defaultPrevented) return;
    const link = (event.target as Element).closest?.("a");
    if (!link || !event.currentTarget.contains(link)) return;
    const action = linkAction(link.getAttribute("href") ?? link.getAttribute("xlink:href"));
    switch (action.kind) {
      case "route":
      case "outside":
        // The shell follows the address; the desktop shell hands web and mail addresses to the system.
        return;
      case "anchor":
        event.preventDefault();
        showAnchor(action.id);
        return;
      case "feedback":
        event.preventDefault();
        openFeedback();
        return;
      case "nothing":
        event.preventDefault();
        return;
    }
  };

  return (
    <LessonContext.Provider value={ctx}>
      <article ref={article} className={compact ? "kvd-doc compact" : "kvd-doc"} onClick={onClick} aria-busy={inSteps && !whole ? true : undefined}>
        {blocks}
        {whole && <Footnotes ctx={ctx} />}
        {whole && <References ctx={ctx} />}
        {whole && !compact && <Problems doc={doc} bibliography={records} files={source.includes("file") ? files : null} />}
      </article>
    </LessonContext.Provider>
  );
}
