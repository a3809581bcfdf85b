import { type KeyboardEvent, useEffect, useId, useMemo, useRef, useState } from "react";
import type { ModelEntry } from "./models";
import { modelDetails, PICKER_ROWS, searchModels } from "./search";

export interface ModelPickerProps {
  readonly value: string;
  readonly onChange: (model: string) => void;
  readonly models: readonly ModelEntry[];
  readonly loading: boolean;
  readonly label: string;
}

/**
 * A model name with the service's models to search: a combobox whose list
 * is a listbox. Any typed name is taken as it is; the list only helps.
 */
export function ModelPicker({ value, onChange, models, loading, label }: ModelPickerProps) {
  const [open, setOpen] = useState(false);
  // What the list is filtered by: the typed text, or nothing right after focus.
  const [query, setQuery] = useState("");
  const [active, setActive] = useState(-1);
  const listRef = useRef<HTMLUListElement>(null);
  const id = useId();
  const listId = `${id}-list`;

  const matches = useMemo(() => (open ? searchModels(models, query) : []), [open, models, query]);
  const rows = matches.slice(0, PICKER_ROWS);
  const optionId = (index: number) => `${id}-option-${index}`;

  useEffect(() => {
    if (!open || active < 0) return;
    const row = listRef.current?.querySelector<HTMLElement>(`[data-index="${active}"]`);
    row?.scrollIntoView?.({ block: "nearest" });
  }, [open, active]);

  const openList = (filter: string, highlight: number) => {
    setQuery(filter);
    setActive(highlight);
    setOpen(true);
  };

  const openUnfiltered = () => openList("", models.findIndex((model) => model.id === value));

  const pick = (model: ModelEntry) => {
    onChange(model.id);
    setOpen(false);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    switch (event.key) {
      case "ArrowDown":
      case "ArrowUp": {
        event.preventDefault();
        if (!open) {
          openUnfiltered();
          return;
        }
        if (rows.length === 0) return;
        const step = event.key === "ArrowDown" ? 1 : -1;
        setActive((current) => (current < 0 ? (step > 0 ? 0 : rows.length - 1) : (current + step + rows.length) % rows.length));
        return;
      }
      case "Enter":
        if (!open) return;
        event.preventDefault();
        if (active >= 0 && active < rows.length) pick(rows[active]);
        else setOpen(false);
        return;
      case "Tab":
        setOpen(false);
        return;
      case "Escape":
        // The list closes; the dialog around the picker stays.
        event.preventDefault();
        event.stopPropagation();
        setOpen(false);
        return;
    }
  };

  const placeholder = loading ? "Asking the service for its models…" : models.length > 0 ? `Search ${models.length} models, or type any name` : "";
  const showList = open && (rows.length > 0 || query.trim() !== "");

  return (
    <div className="model-picker">
      <input
        type="text"
        role="combobox"
        aria-label={label}
        aria-autocomplete="list"
        aria-expanded={showList}
        aria-controls={listId}
        aria-activedescendant={showList && active >= 0 && active < rows.length ? optionId(active) : undefined}
        autoComplete="off"
        spellCheck={false}
        value={value}
        placeholder={placeholder}
        onFocus={openUnfiltered}
        onBlur={() => setOpen(false)}
        onChange={(event) => {
          onChange(event.target.value);
          openList(event.target.value, 0);
        }}
        onKeyDown={onKeyDown}
      />
      {/* The field keeps the focus: a press on the list, its notes or its scroll bar does not take it.
          The listbox itself scrolls, as a combobox's list does. */}
      <div className="model-picker-popup" hidden={!showList} onMouseDown={(event) => event.preventDefault()}>
        <ul id={listId} role="listbox" aria-label={`${label}: the service's models`} ref={listRef}>
          {rows.map((model, index) => {
            const details = modelDetails(model);
            return (
              <li
                key={model.id}
                id={optionId(index)}
                data-index={index}
                role="option"
                aria-selected={index === active}
                className={index === active ? "model-row active" : "model-row"}
                onMouseDown={() => pick(model)}
              >
                <span className="model-id">{model.id}</span>
                {model.free && <span className="model-free">free</span>}
                {details && <span className="model-details">{details}</span>}
              </li>
            );
          })}
        </ul>
        {showList && matches.length === 0 && <p className="model-picker-note">No model matches; the name as typed is used.</p>}
        {matches.length > PICKER_ROWS && (
          <p className="model-picker-note">{matches.length - PICKER_ROWS} more: keep typing to narrow them.</p>
        )}
      </div>
    </div>
  );
}
