import { type CSSProperties, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { type DraftSummary, importDraft, listDrafts, saveDraft } from "../../pages/drafts";
import { FindBar, TooltipLayer } from "../../find";
import { findAnchor } from "../../lesson/view/anchors";
import { onPending, peekPending } from "../../python/queue";
import type { Pack } from "../../lesson/packs";
import { command, inDesktopShell, listen } from "..";
import { withCommandKey } from "../keys";
import { DRAFTS_CHANGED, type FeedbackAbout, OPEN_FEEDBACK, OPEN_SETUP, openSetup } from "../page-events";
import { tellBox } from "../frame/boxes";
import { pageDescription } from "../frame/describe";
import { confirmLeave, getNavigation, hasLeaveGuard, navigate, setNavigation, subscribeNavigation } from "../frame/navigation";
import { PANELS } from "../frame/panels";
import type { OpenLesson, ShellParts } from "../frame/parts";
import { dockLayout, dockRows, PanelFrame, type Placement, placementStore, usePlacements, windowSize } from "../../panels";
import { RenderGuard } from "../frame/RenderGuard";
import { defaultRoute, inPageAnchor, type MainPage, mainPageOf, PANEL_IDS, type PanelId, routeFromHash, startRoute } from "../frame/routes";
import { Sidebar } from "./Sidebar";
import "./shell.css";

/** How often, and how many times, the shell looks for an anchor's element before it gives up. */
const ANCHOR_LOOK_MS = 50;
const ANCHOR_LOOKS = 40;
/** How long a found anchor keeps its outline. */
const FOUND_MS = 2400;

const NEW_DRAFT = "# A new lesson\n\nWrite here.\n";

const noSubscription = () => () => {};
const notAnswering = () => false;

export interface ShellProps {
  readonly packs: readonly Pack[];
  readonly parts: ShellParts;
}

/** Marks the first render, with its wall-clock time, for the start-up benchmark and the end-to-end tests. */
function markRendered(): void {
  const root = document.documentElement;
  if (root.dataset.rendered === "true") return;
  root.dataset.renderedAt = String(performance.timeOrigin + performance.now());
  root.dataset.rendered = "true";
}

function MainContent({
  page,
  parts,
  packs,
  onDeleted,
}: {
  page: MainPage;
  parts: ShellParts;
  packs: readonly Pack[];
  onDeleted: () => void;
}) {
  switch (page.kind) {
    case "lesson":
      return <parts.Lesson pack={page.pack} lesson={page.lesson} />;
    case "search":
      return <parts.Search packs={packs} />;
    case "declaration":
      return <parts.Declaration module={page.module} name={page.name} />;
    case "draft":
      return <parts.Draft id={page.id} editing={page.editing} onDeleted={onDeleted} />;
    case "help":
      return <parts.Help page={page.page} />;
    case "figure-guide":
      return <parts.FigureGuide />;
    case "figure-editor":
      return <parts.FigureEditor id={page.id} />;
    case "figure-library":
      return <parts.FigureLibrary focus={page.focus} />;
  }
}

/** The one top-level component of the page: sidebar, main page, dialogs and panels, and the route they follow. */
export function Shell({ packs, parts }: ShellProps) {
  const fallback = useMemo(() => defaultRoute(packs), [packs]);
  useState(() => {
    const start = startRoute(location.hash, fallback);
    setNavigation({ route: start.route, anchor: null });
    if (start.panel) placementStore.show(start.panel);
    return null;
  });
  const { placements, set: setPlacement, toggle: togglePanel, show: showPanel } = usePlacements();
  const [size, setSize] = useState(windowSize);
  // A docked panel's width while its edge is dragged, so the grid follows the pointer.
  const [live, setLive] = useState<{ id: PanelId; placement: Placement } | null>(null);
  const { route, anchor } = useSyncExternalStore(subscribeNavigation, getNavigation);
  const [feedback, setFeedback] = useState<{ about: FeedbackAbout | null } | null>(null);
  const [setup, setSetup] = useState<{ focus: "storage" | null } | null>(null);
  // Read by the page-wide events: an open sheet has read what it shows.
  const setupOpen = useRef(false);
  setupOpen.current = setup !== null;
  const showSetup = (focus: "storage" | null) => {
    if (!setupOpen.current) parts.readSetupAhead?.();
    setSetup({ focus });
  };
  const [drafts, setDrafts] = useState<readonly DraftSummary[]>([]);
  const [autoAsk, setAutoAsk] = useState<unknown>(null);
  const desktop = inDesktopShell();

  const page = useMemo(() => mainPageOf(route, packs), [route, packs]);
  const openLesson: OpenLesson | null = page.kind === "lesson" ? { pack: page.pack, lesson: page.lesson } : null;
  const assistant = parts.assistant;
  const answering = useSyncExternalStore(assistant?.subscribe ?? noSubscription, assistant?.answering ?? notAnswering);
  const openLessonId = openLesson?.lesson.id ?? null;

  useEffect(markRendered, []);

  // The assistant follows the open lesson: another one ends its idle conversation.
  useEffect(() => {
    assistant?.openLesson(page.kind === "lesson" ? { pack: page.pack, lesson: page.lesson } : null);
  }, [assistant, openLessonId]); // eslint-disable-line react-hooks/exhaustive-deps

  // The dock follows the window's size, and floating panels stay within reach.
  useEffect(() => {
    const onResize = () => {
      const next = windowSize();
      setSize(next);
      placementStore.holdInside(next);
    };
    onResize();
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);

  // The drafts list, read again whenever a part of the page changes the drafts.
  useEffect(() => {
    if (!desktop) return;
    let live = true;
    const read = () => void listDrafts().then((list) => live && setDrafts(list));
    read();
    window.addEventListener(DRAFTS_CHANGED, read);
    return () => {
      live = false;
      window.removeEventListener(DRAFTS_CHANGED, read);
    };
  }, [desktop]);

  // Page-wide events that open the dialogs.
  useEffect(() => {
    const onFeedback = (event: Event) => setFeedback({ about: (event as CustomEvent<FeedbackAbout | null>).detail ?? null });
    const onSetup = () => showSetup(null);
    window.addEventListener(OPEN_FEEDBACK, onFeedback);
    window.addEventListener(OPEN_SETUP, onSetup);
    return () => {
      window.removeEventListener(OPEN_FEEDBACK, onFeedback);
      window.removeEventListener(OPEN_SETUP, onSetup);
    };
  }, []);

  // Following the address: typed fragments, followed links, Back.
  useEffect(() => {
    const onHashChange = async () => {
      const current = getNavigation().route;
      const target = inPageAnchor(location.hash);
      if (target !== null) {
        // A cross-reference inside the page ("#thm:x") is not a route: stay, and bring its element into view.
        history.replaceState(history.state, "", `#/${current}`);
        setNavigation({ anchor: target });
        return;
      }
      const next = routeFromHash(location.hash) ?? fallback;
      if (next === current) return;
      if (!hasLeaveGuard()) {
        setNavigation({ route: next });
        return;
      }
      history.replaceState(history.state, "", `#/${current}`);
      if (await confirmLeave()) {
        history.replaceState(history.state, "", `#/${next}`);
        setNavigation({ route: next });
      }
    };
    const listener = () => void onHashChange();
    window.addEventListener("hashchange", listener);
    return () => window.removeEventListener("hashchange", listener);
  }, [fallback]);

  // Keys of the whole window.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (withCommandKey(event) && !event.shiftKey && event.key.toLowerCase() === "k") {
        event.preventDefault();
        void navigate("search");
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  // The core's menu events, and its development requests at start.
  useEffect(() => {
    if (!desktop) return;
    let live = true;
    const stops: (() => Promise<void>)[] = [];
    const on = <T,>(event: string, act: (payload: T) => void) => {
      listen<T>(event, (e) => act(e.payload)).then(
        (stop) => (live ? stops.push(stop) : void stop().catch(() => {})),
        () => {},
      );
    };
    on<unknown>("kvd-help", (id) => void navigate(typeof id === "string" && id ? `help/${id}` : "help"));
    on("kvd-feedback", () => setFeedback({ about: null }));
    on("kvd-storage", () => showSetup("storage"));
    on("kvd-updates", () => void parts.checkForUpdatesFromMenu().catch(() => {}));
    return () => {
      live = false;
      for (const stop of stops) void stop().catch(() => {});
    };
  }, [desktop, parts]);

  useEffect(() => {
    if (!desktop) return;
    command("dev_python").then(
      (answer) => answer === true && showPanel("python"),
      () => {},
    );
    command("dev_auto_ask").then(
      (request) => {
        if (typeof request !== "object" || request === null) return;
        const lesson = (request as { lesson?: unknown }).lesson;
        setAutoAsk(request);
        void navigate(typeof lesson === "string" && lesson !== "none" ? lesson : "search");
        showPanel("assistant");
      },
      () => {},
    );
  }, [desktop, showPanel]);

  // A script handed to the Python panel (from a lesson, the data panel or the
  // assistant) opens the panel, which then runs or offers it.
  useEffect(() => {
    const open = () => void (peekPending() && showPanel("python"));
    open();
    return onPending(open);
  }, [showPanel]);

  // Bringing a pending anchor into view, once its element exists.
  useEffect(() => {
    if (anchor === null) return;
    let looks = 0;
    const timer = window.setInterval(() => {
      looks += 1;
      const element = findAnchor(anchor);
      if (!element && looks < ANCHOR_LOOKS) return;
      window.clearInterval(timer);
      if (element) {
        element.scrollIntoView({ block: "center" });
        element.classList.add("found");
        window.setTimeout(() => element.classList.remove("found"), FOUND_MS);
      }
      setNavigation({ anchor: null });
    }, ANCHOR_LOOK_MS);
    return () => window.clearInterval(timer);
  }, [anchor, route]);

  const newDraft = async () => {
    try {
      const id = await saveDraft(NEW_DRAFT, { kind: "reader" }, null, null, null);
      await navigate(`draft/${id}/edit`);
    } catch (error) {
      await tellBox(String(error));
    }
  };
  const importOne = async () => {
    try {
      const id = await importDraft();
      if (id !== null) await navigate(`draft/${id}`);
    } catch (error) {
      await tellBox(String(error));
    }
  };

  const openIds = PANEL_IDS.filter((id) => placements[id].open);
  const laidOut = live ? { ...placements, [live.id]: live.placement } : placements;
  const layout = dockLayout(laidOut, size.width, size.height);
  const panelProps = { openLesson, showPanel, autoAsk };
  const shellStyle = { "--dock-columns": layout.columns, "--dock-rows": dockRows(layout) } as CSSProperties;

  return (
    <div className="shell" style={shellStyle}>
      <Sidebar
        packs={packs}
        route={route}
        drafts={desktop ? drafts : null}
        openPanels={new Set(openIds)}
        answering={answering}
        onTogglePanel={togglePanel}
        onNewDraft={() => void newDraft()}
        onImportDraft={() => void importOne()}
        onSetup={openSetup}
        onFeedback={() => setFeedback({ about: null })}
        leanStatus={<parts.LeanStatus onToggleSetup={() => (setup ? setSetup(null) : showSetup(null))} />}
      />
      <main className="main" data-route={route}>
        <RenderGuard key={route} label="This page">
          <MainContent page={page} parts={parts} packs={packs} onDeleted={() => void navigate(fallback)} />
        </RenderGuard>
      </main>
      {feedback && (
        <parts.FeedbackDialog about={feedback.about} page={pageDescription(route, page)} onClose={() => setFeedback(null)} />
      )}
      <TooltipLayer />
      <FindBar />
      {setup && <parts.SetupSheet focus={setup.focus} onClose={() => setSetup(null)} />}
      <parts.UpdateNotice />
      {openIds.map((id) => {
        const Panel = parts.panels[id];
        const info = PANELS[id];
        return (
          <PanelFrame
            key={id}
            id={id}
            title={info.title}
            placement={placements[id]}
            set={setPlacement}
            cell={layout.cells[id]}
            stacked={layout.rows > 1}
            onDrag={(placement) => setLive(placement ? { id, placement } : null)}
          >
            <RenderGuard label={`The ${info.title} panel`}>
              <Panel {...panelProps} />
            </RenderGuard>
          </PanelFrame>
        );
      })}
    </div>
  );
}
