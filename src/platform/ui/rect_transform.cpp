/*
 * Computes where an interface element lies by walking up to its canvas and laying out each level
 * on the way back down. LayoutOf does the recursion, LayoutCanvas supplies the starting rectangle
 * and LayoutChild applies one RectTransform. Rectangles stay in canvas units, while a separate
 * mapping gathers the scales; rect() drops that mapping and ScreenRectOf applies it. Nothing is
 * cached here, so each query repeats the walk.
 */
#include "platform/ui/rect_transform.h"

#include "platform/core/scene_object.h"
#include "platform/core/type_builder.h"
#include "platform/ui/canvas.h"
#include "platform/ui/ui_layout.h"

namespace rs {

void RectTransform::Reflect(TypeBuilder<RectTransform>& t) {
    t.Field("anchorMin", &RectTransform::anchorMin)
        .Field("anchorMax", &RectTransform::anchorMax)
        .Field("pivot", &RectTransform::pivot)
        .Field("anchoredPosition", &RectTransform::anchoredPosition)
        .Field("sizeDelta", &RectTransform::sizeDelta);
}
RS_COMPONENT(RectTransform)

namespace detail {

void LayoutCanvas(const Canvas& canvas, UiRect& outRect, UiMapping& outMap) {
    Vector2 size = canvas.size();
    float f = canvas.scaleFactor();
    outRect = {0.0f, 0.0f, size.x, size.y};
    outMap = {{0.0f, 0.0f}, {f, f}};
}

void LayoutChild(const SceneObject& child, UiRect parentRect, const UiMapping& parentMap, UiRect& outRect,
                 UiMapping& outMap) {
    LayoutChild(child.GetComponent<RectTransform>(), child, parentRect, parentMap, outRect, outMap);
}

// outMap must not be the same object as parentMap, because its scale is written before the offset
// reads the parent's scale.
void LayoutChild(const RectTransform* rt, const SceneObject& child, UiRect parentRect,
                 const UiMapping& parentMap, UiRect& outRect, UiMapping& outMap) {
    if (!rt) {
        outRect = parentRect;
        outMap = parentMap;
        return;
    }
    Vector2 p0{parentRect.x + rt->anchorMin.x * parentRect.width,
               parentRect.y + rt->anchorMin.y * parentRect.height};
    Vector2 p1{parentRect.x + rt->anchorMax.x * parentRect.width,
               parentRect.y + rt->anchorMax.y * parentRect.height};
    Vector2 span = p1 - p0;
    Vector2 size = span + rt->sizeDelta;
    Vector2 pivotPoint{p0.x + span.x * rt->pivot.x + rt->anchoredPosition.x,
                       p0.y + span.y * rt->pivot.y + rt->anchoredPosition.y};
    // In a parent 800 wide at x 0, anchors 0 and 1 with sizeDelta -20 and pivot 0.5 give a span of
    // 800, a size of 780, a pivot point at 400 and a left edge at 10.
    outRect = {pivotPoint.x - size.x * rt->pivot.x, pivotPoint.y - size.y * rt->pivot.y, size.x, size.y};
    // The local scale acts about the pivot point, on this element and everything below it.
    Vector3 s3 = child.transform().localScale();
    Vector2 s{s3.x, s3.y};
    outMap.scale = {parentMap.scale.x * s.x, parentMap.scale.y * s.y};
    // Keeps the pivot point in place. With parent scale 2, offset 0, pivot at 100 and local scale
    // 0.5, the new scale is 1 and the offset 100, so the pivot maps to 200 as before.
    outMap.offset = {parentMap.offset.x + parentMap.scale.x * pivotPoint.x * (1.0f - s.x),
                     parentMap.offset.y + parentMap.scale.y * pivotPoint.y * (1.0f - s.y)};
}

bool LayoutOf(const SceneObject& object, UiRect& outRect, UiMapping& outMap) {
    if (!object.ActiveInHierarchy()) return false;
    // The nearest enabled canvas ends the walk, and its own RectTransform is not consulted. A
    // disabled canvas is laid out like an ordinary element.
    if (const Canvas* c = object.GetComponent<Canvas>(); c && c->Enabled()) {
        LayoutCanvas(*c, outRect, outMap);
        return true;
    }
    const Transform* parent = object.transform().parent();
    // Reaching the root without an enabled canvas means there is no layout, and callers return an
    // empty rectangle.
    if (!parent) return false;
    UiRect parentRect;
    UiMapping parentMap;
    if (!LayoutOf(parent->gameObject(), parentRect, parentMap)) return false;
    LayoutChild(object, parentRect, parentMap, outRect, outMap);
    return true;
}

}  // namespace detail

UiRect RectTransform::rect() const {
    UiRect r;
    detail::UiMapping m;
    return detail::LayoutOf(gameObject(), r, m) ? r : UiRect{};
}

UiRect RectTransform::screenRect() const {
    return ScreenRectOf(gameObject());
}

Canvas* RectTransform::canvas() const {
    return gameObject().GetComponentInParent<Canvas>();
}

UiRect ScreenRectOf(const SceneObject& object) {
    UiRect r;
    detail::UiMapping m;
    return detail::LayoutOf(object, r, m) ? m.Apply(r) : UiRect{};
}

}  // namespace rs
