// A lesson's tree drawn as elements. Plain Markdown is drawn as the common
// Markdown-to-HTML renderers draw it (raw HTML shown as text, never
// interpreted); the dialect's own nodes (numbered sections and blocks,
// equations, references, citations, fences by language) as the lesson page
// draws them.

import { Fragment, type ReactNode, useState } from "react";
import type {
  FootnoteReference,
  Heading,
  Image,
  ImageReference,
  Link,
  LinkReference,
  List,
  ListItem,
  Nodes,
  Parents,
  Table,
} from "mdast";
import {
  type BlockFacts,
  type CiteItem,
  type ContainerDirective,
  type KvdCite,
  type KvdRef,
  type LabelRecord,
  lessonData,
  shortCite,
} from "..";
import { AuthoredProof, isLeanName, LeanDefinitionButton, LeanLinkBadge, LinkedBody } from "../../lean";
import { docId } from "./anchors";
import { Fence } from "./CodeBlock";
import { sourceRange, type ViewContext } from "./context";
import { Formula } from "./Formula";
import { imageAddress, linkAddress } from "./links";
import { fenceOfModule } from "./reuse";
import { normalizeUri } from "micromark-util-sanitize-uri";

/** Where a node is drawn: in the text, or inside a hover card (where references draw no card of their own). */
interface Place {
  readonly inCard?: boolean;
  /** Inside a link, where references and citations draw their text without links of their own. */
  readonly inLink?: boolean;
}

/** The edit attributes of a node with a source range, when the view is editable. */
export function editAttributes(ctx: ViewContext, node: Nodes, kind: string): Record<string, string> {
  if (!ctx.editable) return {};
  const start = node.position?.start.offset;
  const end = node.position?.end.offset;
  if (start === undefined || end === undefined) return {};
  return { "data-src": sourceRange(ctx, start, end), "data-edit": kind };
}

// Parents whose children are text: raw HTML among them is inline and drawn as text.
const PHRASING_PARENTS = new Set([
  "paragraph", "heading", "emphasis", "strong", "delete", "link", "linkReference", "tableCell", "leafDirective", "textDirective",
]);

/** Spaces and tabs around inner line endings go, as Markdown renderers drop them. */
function trimLines(value: string): string {
  return value.replace(/[ \t]*(\r?\n|\r)[ \t]*/g, "$1");
}

/** Punctuation that closes on a formula: a line must not start with it. */
const CLOSING = /^[.,;:!?)\]}…’”]+/;

export function renderChildren(ctx: ViewContext, parent: Parents, place: Place = {}): ReactNode[] {
  const inline = PHRASING_PARENTS.has(parent.type);
  const children = parent.children as Nodes[];
  const out: ReactNode[] = [];
  for (let index = 0; index < children.length; index++) {
    const child = children[index];
    const next = children[index + 1];
    // A typeset formula is an object the browser may break a line after, so
    // "$f(a) = f(b)$. Then" could put ". Then" at the start of the next line:
    // the punctuation that follows a formula is kept on its line.
    const after = child.type === "inlineMath" && next?.type === "text" ? next : undefined;
    const tied = after && CLOSING.exec(after.value)?.[0];
    if (after && tied) {
      out.push(
        <span key={`tie-${index}`} className="math-tie">
          {renderNode(ctx, child, index, inline, place)}
          {tied}
        </span>,
      );
      out.push(renderNode(ctx, { ...after, value: after.value.slice(tied.length) }, index + 1, inline, place));
      index++;
      continue;
    }
    out.push(renderNode(ctx, child, index, inline, place));
  }
  return out;
}

const UPRIGHT = new Set(["definition", "example", "remark", "note", "algorithm"]);
const SLANTED = new Set(["theorem", "lemma", "proposition", "corollary"]);

function capitalised(word: string): string {
  return word.charAt(0).toUpperCase() + word.slice(1);
}

/** A numbered block's anchor: its id, else "L" and its start line. */
export function blockAnchor(node: Nodes, facts: BlockFacts | undefined): string {
  return facts?.id ?? `L${node.position?.start.line ?? 0}`;
}

function NumberedBlock({ ctx, node, facts }: { ctx: ViewContext; node: ContainerDirective; facts: BlockFacts }) {
  const anchor = docId(blockAnchor(node, facts));
  const edit = editAttributes(ctx, node, "block");
  if (facts.kind === "proof") {
    return (
      <AuthoredProof root={ctx.doc.root} node={node} files={ctx.files} untrusted={ctx.untrusted}>
        <div className="env proof" id={anchor} {...edit}>
          <em className="env-proof-label">Proof.</em>
          {renderChildren(ctx, node)}
          <span className="qed" aria-label="End of proof">
            ∎
          </span>
        </div>
      </AuthoredProof>
    );
  }
  const label = facts.number ? `${capitalised(facts.kind)} ${facts.number}` : capitalised(facts.kind);
  const style = UPRIGHT.has(facts.kind) ? "upright" : SLANTED.has(facts.kind) ? "slanted" : "";
  const informal = SLANTED.has(facts.kind) && !facts.lean;
  return (
    <section className={`env ${facts.kind}${style ? ` ${style}` : ""}`} id={anchor} {...edit}>
      <div className="env-head">
        <strong className="env-label">{label}</strong>
        {facts.title && <span className="env-title">{facts.title}</span>}
        {facts.lean && (
          <LeanLinkBadge decl={facts.lean} module={facts.module} local={facts.module && fenceOfModule(ctx.doc.root, facts.module)} run={!ctx.untrusted} />
        )}
        {facts.kind === "definition" && facts.lean && !ctx.untrusted && isLeanName(facts.lean) && (
          <LeanDefinitionButton decl={facts.lean} module={facts.module} />
        )}
        {informal && (
          <span
            className="lean-link badge muted"
            data-tip="No formal proof is linked: this statement is checked by reading the proof, and by the references."
          >
            informal
          </span>
        )}
      </div>
      <div className="env-body">
        <LinkedBody kind={facts.kind} decl={facts.lean} module={facts.module} read={facts.read} files={ctx.files} untrusted={ctx.untrusted}>
          {renderChildren(ctx, node)}
        </LinkedBody>
      </div>
    </section>
  );
}

function renderHeading(ctx: ViewContext, node: Heading, key: number): ReactNode {
  const facts = lessonData(node);
  const Tag = `h${node.depth}` as "h1";
  return (
    <Tag key={key} id={facts?.id ? docId(facts.id) : undefined} {...editAttributes(ctx, node, "block")}>
      {node.depth > 1 && facts?.number ? <span className="secnum">{facts.number}</span> : null}
      {renderChildren(ctx, node)}
    </Tag>
  );
}

function listIsLoose(list: List): boolean {
  return Boolean(list.spread) || list.children.some((item) => itemIsLoose(item));
}

function itemIsLoose(item: ListItem): boolean {
  return item.spread === null || item.spread === undefined ? item.children.length > 1 : item.spread;
}

function renderListItem(ctx: ViewContext, item: ListItem, loose: boolean, key: number): ReactNode {
  const task = typeof item.checked === "boolean";
  const box = task ? <input type="checkbox" checked={item.checked === true} disabled readOnly /> : null;
  const drawn: ReactNode[] = [];
  let boxed = false;
  item.children.forEach((child, index) => {
    if (child.type === "paragraph") {
      const content = renderChildren(ctx, child);
      const head =
        task && index === 0 ? (
          <>
            {box}
            {content.length > 0 ? " " : null}
          </>
        ) : null;
      if (task && index === 0) boxed = true;
      drawn.push(
        loose ? (
          <p key={index}>
            {head}
            {content}
          </p>
        ) : (
          <Fragment key={index}>
            {head}
            {content}
          </Fragment>
        ),
      );
    } else {
      drawn.push(renderNode(ctx, child, index, false, {}));
    }
  });
  // A task item that does not open with a paragraph gets its box in an empty one.
  if (task && !boxed) drawn.unshift(<p key="box">{box}</p>);
  return (
    <li key={key} className={task ? "task-list-item" : undefined}>
      {drawn}
    </li>
  );
}

function renderList(ctx: ViewContext, node: List, key: number): ReactNode {
  const loose = listIsLoose(node);
  const items = node.children.map((item, index) => renderListItem(ctx, item, loose, index));
  const className = node.children.some((item) => typeof item.checked === "boolean") ? "contains-task-list" : undefined;
  const edit = editAttributes(ctx, node, "block");
  if (node.ordered) {
    const start = typeof node.start === "number" && node.start !== 1 ? node.start : undefined;
    return (
      <ol key={key} start={start} className={className} {...edit}>
        {items}
      </ol>
    );
  }
  return (
    <ul key={key} className={className} {...edit}>
      {items}
    </ul>
  );
}

function renderTable(ctx: ViewContext, node: Table, key: number): ReactNode {
  const align = node.align ?? [];
  const row = (index: number, Cell: "th" | "td") => {
    const cells = node.children[index]!.children;
    const columns = node.align ? align.length : cells.length;
    return (
      <tr key={index}>
        {Array.from({ length: columns }, (_, column) => {
          const cell = cells[column];
          const side = align[column];
          return (
            <Cell key={column} style={side ? { textAlign: side } : undefined}>
              {cell ? renderChildren(ctx, cell) : null}
            </Cell>
          );
        })}
      </tr>
    );
  };
  const rest = node.children.slice(1).map((_, index) => row(index + 1, "td"));
  return (
    <table key={key} {...editAttributes(ctx, node, "block")}>
      {node.children.length > 0 && <thead>{row(0, "th")}</thead>}
      {rest.length > 0 && <tbody>{rest}</tbody>}
    </table>
  );
}

/** What a hover card shows below the label: the formula of an equation, the first paragraph of a theorem-kind block. */
function cardBody(ctx: ViewContext, label: LabelRecord): ReactNode {
  if (label.kind === "equation" && label.node.type === "math") return <Formula tex={label.node.value} display />;
  if (label.kind === "theorem" && "children" in label.node) {
    const first = (label.node.children as Nodes[]).find((child) => child.type === "paragraph");
    if (first && first.type === "paragraph") return <span className="hovercard-body">{renderChildren(ctx, first, { inCard: true })}</span>;
  }
  return null;
}

function Reference({ ctx, node, place }: { ctx: ViewContext; node: KvdRef; place: Place }) {
  // A card's body is drawn the first time the reader points at the reference: a
  // lesson with many references to equations would otherwise typeset each of
  // them again for cards nobody opens.
  const [opened, setOpened] = useState(false);
  const label = ctx.doc.labels.get(node.id);
  const edit = editAttributes(ctx, node, "ref");
  if (!label) {
    return (
      <span className="xref broken" data-tip={`Nothing is labelled ${node.id}`} {...edit}>
        ??
      </span>
    );
  }
  if (place.inLink) {
    return (
      <span className="xref" data-kind={label.kind} {...edit}>
        {label.text}
      </span>
    );
  }
  const link = (
    <a className="xref" href={`#${node.id}`} data-kind={label.kind} {...edit}>
      {label.text}
    </a>
  );
  if (place.inCard) return link;
  const open = () => setOpened(true);
  return (
    <span className="xref-wrap" onMouseEnter={open} onFocus={open}>
      {link}
      <span className="hovercard" role="tooltip">
        <span className="hovercard-label">
          {label.text}
          {label.title ? ` (${label.title})` : ""}
        </span>
        {opened && cardBody(ctx, label)}
      </span>
    </span>
  );
}

function citeTip(ctx: ViewContext, item: CiteItem): string {
  const record = ctx.bibliography.get(item.key);
  if (!record) return `No reference has the key ${item.key}`;
  const title = typeof record.title === "string" ? record.title : "";
  return `${shortCite(record, item.key)}: ${title}`;
}

function renderCite(ctx: ViewContext, node: KvdCite, key: number, place: Place): ReactNode {
  return (
    <span key={key} className="cite">
      [
      {node.items.map((item, index) => {
        const known = ctx.bibliography.has(item.key);
        return (
          <span key={index}>
            {index > 0 ? "; " : null}
            {place.inLink ? (
              <span className={known ? "cite-item" : "cite-item broken"} data-tip={citeTip(ctx, item)}>
                {known ? String(ctx.numbers.get(item.key) ?? "?") : item.key}
              </span>
            ) : (
              <a href={`#ref-${item.key}`} className={known ? "cite-item" : "cite-item broken"} data-tip={citeTip(ctx, item)}>
                {known ? String(ctx.numbers.get(item.key) ?? "?") : item.key}
              </a>
            )}
            {item.locator ? `, ${item.locator}` : null}
          </span>
        );
      })}
      ]
    </span>
  );
}

function renderLink(ctx: ViewContext, node: Link | LinkReference, url: string, title: string | null | undefined, key: number, place: Place): ReactNode {
  const href = linkAddress(url);
  const inPage = href?.startsWith("#") ?? false;
  return (
    <a
      key={key}
      href={href}
      title={title ?? undefined}
      target={href && !inPage ? "_blank" : undefined}
      rel={href && !inPage ? "noreferrer noopener" : undefined}
      data-tip={href ? url : undefined}
      {...editAttributes(ctx, node, "link")}
    >
      {renderChildren(ctx, node, { ...place, inLink: true })}
    </a>
  );
}

function renderImage(node: Image | ImageReference, url: string, title: string | null | undefined, key: number): ReactNode {
  return <img key={key} src={imageAddress(url)} alt={node.alt ?? undefined} title={title ?? undefined} />;
}

/** A reference to a link definition that is missing: its source text, as renderers leave it. */
function revert(ctx: ViewContext, node: LinkReference | ImageReference, key: number, place: Place): ReactNode {
  const suffix =
    node.referenceType === "collapsed" ? "][]" : node.referenceType === "full" ? `][${node.label ?? node.identifier}]` : "]";
  if (node.type === "imageReference") return `![${node.alt ?? ""}${suffix}`;
  return (
    <Fragment key={key}>
      [{renderChildren(ctx, node, place)}
      {suffix}
    </Fragment>
  );
}

function renderFootnoteReference(ctx: ViewContext, node: FootnoteReference, key: number, place: Place): ReactNode {
  const seen = ctx.footnotes.references.get(node);
  if (!seen) return null;
  if (place.inLink) return <sup key={key}>{seen.number}</sup>;
  const safe = footnoteSlug(node.identifier);
  return (
    <sup key={key}>
      <a
        href={`#user-content-fn-${safe}`}
        id={docId(`user-content-fnref-${safe}${seen.reuse > 1 ? `-${seen.reuse}` : ""}`)}
        data-footnote-ref=""
        aria-describedby={docId("footnote-label")}
      >
        {seen.number}
      </a>
    </sup>
  );
}

/** A footnote's identifier as it appears in its anchors. */
export function footnoteSlug(identifier: string): string {
  return normalizeUri(identifier.toLowerCase());
}

/** A node of a kind the lesson page does not know: its children, or its text. */
function drawUnknown(ctx: ViewContext, node: Nodes, key: number, place: Place): ReactNode {
  if ("children" in node) return <span key={key}>{renderChildren(ctx, node as Parents, place)}</span>;
  return "value" in node && typeof node.value === "string" ? node.value : null;
}

export function renderNode(ctx: ViewContext, node: Nodes, key: number, inline: boolean, place: Place): ReactNode {
  switch (node.type) {
    case "text":
      return trimLines(node.value);
    case "paragraph":
      return (
        <p key={key} {...editAttributes(ctx, node, "block")}>
          {renderChildren(ctx, node, place)}
        </p>
      );
    case "heading":
      return renderHeading(ctx, node, key);
    case "thematicBreak":
      return <hr key={key} />;
    case "blockquote":
      return (
        <blockquote key={key} {...editAttributes(ctx, node, "block")}>
          {renderChildren(ctx, node)}
        </blockquote>
      );
    case "list":
      return renderList(ctx, node, key);
    case "listItem":
      return renderListItem(ctx, node, itemIsLoose(node), key);
    case "table":
      return renderTable(ctx, node, key);
    case "html":
      // Raw HTML is the text it is written as: inline among words, preformatted on its own.
      return inline ? (
        node.value
      ) : (
        <pre key={key} className="raw-html">
          {node.value}
        </pre>
      );
    case "code":
      return <Fence key={key} ctx={ctx} node={node} />;
    case "math": {
      const facts = lessonData(node);
      return (
        <div key={key} className="equation" id={facts?.id ? docId(facts.id) : undefined} {...editAttributes(ctx, node, "math")}>
          <Formula tex={node.value} display />
        </div>
      );
    }
    case "inlineMath":
      return (
        <span key={key} className="inline-math" {...editAttributes(ctx, node, "math")}>
          <Formula tex={node.value} />
        </span>
      );
    case "containerDirective": {
      const facts = lessonData(node);
      if (facts && "kind" in facts) return <NumberedBlock key={key} ctx={ctx} node={node} facts={facts} />;
      return <div key={key}>{renderChildren(ctx, node, place)}</div>;
    }
    case "emphasis":
      return <em key={key}>{renderChildren(ctx, node, place)}</em>;
    case "strong":
      return <strong key={key}>{renderChildren(ctx, node, place)}</strong>;
    case "delete":
      return <del key={key}>{renderChildren(ctx, node, place)}</del>;
    case "inlineCode":
      return <code key={key}>{node.value}</code>;
    case "break":
      return [<br key={`${key}b`} />, "\n"];
    case "link":
      return renderLink(ctx, node, node.url, node.title, key, place);
    case "image":
      return renderImage(node, node.url, node.title, key);
    case "linkReference": {
      const definition = ctx.definitions.get(node.identifier.toUpperCase());
      return definition ? renderLink(ctx, node, definition.url, definition.title, key, place) : revert(ctx, node, key, place);
    }
    case "imageReference": {
      const definition = ctx.definitions.get(node.identifier.toUpperCase());
      return definition ? renderImage(node, definition.url, definition.title, key) : revert(ctx, node, key, place);
    }
    case "footnoteReference":
      return renderFootnoteReference(ctx, node, key, place);
    case "kvdRef":
      return <Reference key={key} ctx={ctx} node={node} place={place} />;
    case "kvdCite":
      return renderCite(ctx, node, key, place);
    case "definition":
    case "footnoteDefinition":
    case "yaml":
      return null;
    default:
      // Other nodes with children (leaf directives among them) draw their children.
      return drawUnknown(ctx, node as Nodes, key, place);
  }
}
