// Python in the page: the worker and its client, the run queue to the Python
// panel, the traceback explainer, and the panel itself.
export { BASE_PACKAGES, type PyError, type PyFrame, type PyResult, type RunEvent, type ShowKind } from "./protocol";
export { PythonRunner, pythonRunner, setPythonRunner, RUNTIME_MISSING, type RunnerSurroundings, type WorkerLike } from "./runner";
export {
  handToPanel,
  NOT_RUN,
  onPending,
  panelSnapshot,
  peekPending,
  REPLACED,
  runInPanel,
  takePending,
  updateSnapshot,
  type PanelSnapshot,
  type RunAnswer,
  type RunRequest,
} from "./queue";
export { explainTraceback, formatPyError, pythonHint, runOutputText } from "./explain";
export { PythonPanel, PythonPanelSlot, REPLACED_KEY, type PythonPanelProps } from "./PythonPanel";
