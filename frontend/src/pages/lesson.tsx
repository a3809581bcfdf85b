// The lesson page: a pack's lesson drawn with the pack's bibliography and files.

import { LessonView } from "../lesson/view";
import type { OpenLesson } from "../shell/app-shell";

export function LessonPage({ pack, lesson }: OpenLesson) {
  return (
    <section className="lesson-page" data-page="lesson" data-lesson={lesson.id}>
      <LessonView source={lesson.source} bibliography={pack.bibliography} files={pack.files} />
    </section>
  );
}
