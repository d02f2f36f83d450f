// Recast build of the world's navigation mesh, Detour queries on it and the DetourCrowd that moves agents.
#include "platform/nav/nav_mesh.h"

#include <recastnavigation/DetourCommon.h>
#include <recastnavigation/DetourCrowd.h>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#include <recastnavigation/Recast.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/core/scene_object.h"
#include "platform/nav/nav_mesh_agent.h"
#include "platform/nav/nav_mesh_surface.h"

namespace rs {

namespace {

// Nodes one path search may visit; when they run out, Detour returns the best partial path found
// so far.
constexpr int kMaxQueryNodes = 4096;
// A longer path loses its far end, and CalculatePath then reports it as partial, because its last
// polygon is not the requested one.
constexpr int kMaxPathPolys = 1024;
constexpr int kMaxStraightPoints = 256;
constexpr int kFirstCrowdCapacity = 64;
// Recast keeps whole heightfield columns in memory; beyond this a stage needs a coarser voxel size.
constexpr long long kMaxVoxelCells = 4'000'000;
constexpr unsigned char kWalkableArea = 0;

std::string FormatPoint(Vector3 p) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "(%.3g, %.3g, %.3g)", p.x, p.y, p.z);
    return buf;
}

Vector3 ToVector(const float* v) {
    return {v[0], v[1], v[2]};
}

unsigned short IncludeFlags(int areaMask) {
    // Detour's polygon flags have 16 bits, so higher mask bits are dropped. Bit n stands for area
    // n; -1 becomes 0xffff and admits them all, 0 admits none.
    return static_cast<unsigned short>(static_cast<unsigned>(areaMask) & 0xffffu);
}

/// Recast's progress messages go nowhere; its errors go to the world log.
class BuildContext final : public rcContext {
  public:
    // The flag given to rcContext turns logging on; with false, doLog would not be called and
    // build errors would be lost.
    explicit BuildContext(Log& log) : rcContext(true), log_(log) {}

  protected:
    void doLog(const rcLogCategory category, const char* msg, const int len) override {
        if (category == RC_LOG_ERROR)
            log_.Error("NavMesh build: " + std::string(msg, static_cast<size_t>(len)));
    }

  private:
    Log& log_;
};

/// The closest point over every polygon the search box touches, by true distance (Detour's own
/// nearest-polygon query favours polygons straight below the point).
class NearestPointQuery final : public dtPolyQuery {
  public:
    NearestPointQuery(const dtNavMeshQuery& query, const float* center) : query_(query), center_(center) {}

    // Detour hands over the polygons in batches, so this may run several times in one query; the
    // best result is carried across calls in the members. On equal distances the first polygon
    // stays.
    void process(const dtMeshTile* /*tile*/, dtPoly** /*polys*/, dtPolyRef* refs, int count) override {
        for (int i = 0; i < count; ++i) {
            float closest[3];
            if (dtStatusFailed(query_.closestPointOnPoly(refs[i], center_, closest, nullptr))) continue;
            const float d2 = dtVdistSqr(center_, closest);
            if (d2 < bestDistanceSqr) {
                bestDistanceSqr = d2;
                bestRef = refs[i];
                dtVcopy(bestPoint, closest);
            }
        }
    }

    float bestDistanceSqr = std::numeric_limits<float>::infinity();
    dtPolyRef bestRef = 0;
    float bestPoint[3] = {0, 0, 0};

  private:
    const dtNavMeshQuery& query_;
    // Kept as a pointer, not copied: the point must outlive the query, as the local array in Snap
    // does.
    const float* center_;
};

// Finds the mesh point nearest to a position. The box only selects polygons whose bounds it
// touches, so the point found may lie outside it; callers that need a hard limit must check the
// distance. On false the outputs are left untouched.
bool Snap(const dtNavMeshQuery& query, Vector3 position, Vector3 halfExtents, const dtQueryFilter& filter,
          Vector3& outPoint, dtPolyRef& outRef) {
    const float center[3] = {position.x, position.y, position.z};
    const float extents[3] = {halfExtents.x, halfExtents.y, halfExtents.z};
    NearestPointQuery nearest(query, center);
    if (dtStatusFailed(query.queryPolygons(center, extents, &filter, &nearest)) || nearest.bestRef == 0)
        return false;
    outPoint = ToVector(nearest.bestPoint);
    outRef = nearest.bestRef;
    return true;
}

bool IsUsable(float v, bool allowZero) {
    return std::isfinite(v) && (allowZero ? v >= 0.0f : v > 0.0f);
}

/// A triangle's corners in an order that keeps its facing when the space is mirrored.
void AppendTriangle(NavMeshSourceGeometry& g, Vector3 a, Vector3 b, Vector3 c, bool mirrored) {
    // Recast takes a triangle's facing from its winding. Without the swap, the floors of a
    // mirrored object would face down and not count as walkable.
    if (mirrored) std::swap(b, c);
    g.AddTriangle(a, b, c);
}

// Signed volume of the unit cube after the transform: a scale of (2, 3, 4) gives 24, (-1, 1, 1)
// gives -1. A negative value means mirrored, a value near zero flattened.
float Determinant(const Matrix4x4& m) {
    const Vector3 x = m.MultiplyVector({1, 0, 0});
    const Vector3 y = m.MultiplyVector({0, 1, 0});
    const Vector3 z = m.MultiplyVector({0, 0, 1});
    return Vector3::Dot(Vector3::Cross(x, y), z);
}

bool IsMirrored(const Matrix4x4& m) {
    return Determinant(m) < 0.0f;
}

/// Fills the voxel columns inside a box, so that a box taller than an agent is not hollow: Recast only
/// sees surfaces, and the floor inside a closed box would otherwise be walkable.
void RasterizeSolid(rcContext& ctx, const NavMeshSourceGeometry::Solid& solid, const rcConfig& cfg,
                    rcHeightfield& hf) {
    // A flattened box holds no volume, and its matrix has no usable inverse for the steps below.
    if (std::fabs(Determinant(solid.localToWorld)) < 1e-12f) return;
    // Absolute values, so that a box given with a negative size still has its lower bound below
    // its upper one.
    const Vector3 h{std::fabs(solid.size.x) * 0.5f, std::fabs(solid.size.y) * 0.5f,
                    std::fabs(solid.size.z) * 0.5f};
    // Only x and z of these bounds are used, to choose the columns to visit; the height range is
    // worked out column by column further down.
    Vector3 lo{std::numeric_limits<float>::max(), 0, std::numeric_limits<float>::max()};
    Vector3 hi = -lo;
    for (int i = 0; i < 8; ++i) {
        const Vector3 c = solid.localToWorld.MultiplyPoint({solid.center.x + ((i & 1) ? h.x : -h.x),
                                                            solid.center.y + ((i & 2) ? h.y : -h.y),
                                                            solid.center.z + ((i & 4) ? h.z : -h.z)});
        lo = Vector3::Min(lo, c);
        hi = Vector3::Max(hi, c);
    }
    // Cell number of a world coordinate, held inside the grid: with cells of 0.1 from -5, the
    // value -4.75 falls into cell 2.
    auto column = [&](float v, float origin, int count) {
        return std::clamp(static_cast<int>(std::floor((v - origin) / cfg.cs)), 0, count - 1);
    };
    const int x0 = column(lo.x, cfg.bmin[0], cfg.width), x1 = column(hi.x, cfg.bmin[0], cfg.width);
    const int z0 = column(lo.z, cfg.bmin[2], cfg.height), z1 = column(hi.z, cfg.bmin[2], cfg.height);
    const Matrix4x4 toLocal = solid.localToWorld.inverse();
    // Left unnormalised on purpose of the maths: p is the column's point at world height 0 and
    // `up` the image of one world unit, so t along the line is directly a world height.
    const Vector3 up = toLocal.MultiplyVector({0, 1, 0});
    for (int z = z0; z <= z1; ++z) {
        for (int x = x0; x <= x1; ++x) {
            // The vertical line through the column's centre, in the box's space: p + t * up.
            const Vector3 p =
                toLocal.MultiplyPoint({cfg.bmin[0] + (static_cast<float>(x) + 0.5f) * cfg.cs, 0.0f,
                                       cfg.bmin[2] + (static_cast<float>(z) + 0.5f) * cfg.cs});
            float t0 = -std::numeric_limits<float>::infinity(), t1 = std::numeric_limits<float>::infinity();
            // Each axis of the box cuts the line to the stretch between two faces, and what
            // survives all three is inside. For an upright box from height 0 to 2, x and z just
            // test the column and y gives t0 = 0, t1 = 2.
            for (int k = 0; k < 3 && t0 <= t1; ++k) {
                const float a = solid.center[k] - h[k] - p[k], b = solid.center[k] + h[k] - p[k];
                if (std::fabs(up[k]) < 1e-9f) {
                    // Parallel to this slab: inside it everywhere or nowhere.
                    if (a > 0.0f || b < 0.0f) t0 = std::numeric_limits<float>::infinity();
                    continue;
                }
                float ta = a / up[k], tb = b / up[k];
                if (ta > tb) std::swap(ta, tb);
                t0 = std::max(t0, ta);
                t1 = std::min(t1, tb);
            }
            if (!(t0 <= t1)) continue;
            // Heights become cell numbers above the grid's floor, rounded outwards: with ch 0.05,
            // a box from 0.12 to 0.98 fills cells 2 to 20. The bottom is held one below the
            // maximum, so the top can be at least one cell higher and the second clamp keeps valid
            // bounds.
            const int smin = std::clamp(static_cast<int>(std::floor((t0 - cfg.bmin[1]) / cfg.ch)), 0,
                                        RC_SPAN_MAX_HEIGHT - 1);
            const int smax = std::clamp(static_cast<int>(std::ceil((t1 - cfg.bmin[1]) / cfg.ch)), smin + 1,
                                        RC_SPAN_MAX_HEIGHT);
            // The filling itself is not walkable. When rcAddSpan merges spans whose tops lie
            // within walkableClimb of each other, it keeps the higher area id, so a walkable box
            // top from the triangles stays walkable.
            rcAddSpan(&ctx, hf, x, z, static_cast<unsigned short>(smin), static_cast<unsigned short>(smax),
                      RC_NULL_AREA, cfg.walkableClimb);
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Source geometry

void NavMeshSourceGeometry::AddTriangle(Vector3 a, Vector3 b, Vector3 c) {
    // Every triangle brings its own three vertices; corners are not shared, so the indices simply
    // count upwards.
    const int base = static_cast<int>(vertices.size());
    vertices.push_back(a);
    vertices.push_back(b);
    vertices.push_back(c);
    indices.push_back(base);
    indices.push_back(base + 1);
    indices.push_back(base + 2);
}

// Adds a box twice over: as twelve surface triangles, and as a solid that Build uses to fill its
// inside.
void NavMeshSourceGeometry::AddBox(const Matrix4x4& localToWorld, Vector3 center, Vector3 size) {
    const Vector3 h = size * 0.5f;
    Vector3 c[8];
    for (int i = 0; i < 8; ++i) {
        const Vector3 local{center.x + ((i & 1) ? h.x : -h.x), center.y + ((i & 2) ? h.y : -h.y),
                            center.z + ((i & 4) ? h.z : -h.z)};
        c[i] = localToWorld.MultiplyPoint(local);
    }
    // Corner i has +x when bit 0 is set, +y for bit 1, +z for bit 2. Each face winds clockwise seen from
    // outside the box (the engine's front-face order).
    static constexpr int kFaces[6][4] = {
        {2, 6, 7, 3},  // top (+y)
        {0, 1, 5, 4},  // bottom (-y)
        {1, 3, 7, 5},  // +x
        {0, 4, 6, 2},  // -x
        {4, 5, 7, 6},  // +z
        {0, 2, 3, 1},  // -z
    };
    const bool mirrored = IsMirrored(localToWorld);
    for (const auto& f : kFaces) {
        // Each face splits along the diagonal from its first to its third corner; the top {2, 6,
        // 7, 3} becomes 2, 6, 7 and 2, 7, 3, both with the face's winding.
        AppendTriangle(*this, c[f[0]], c[f[1]], c[f[2]], mirrored);
        AppendTriangle(*this, c[f[0]], c[f[2]], c[f[3]], mirrored);
    }
    solids.push_back({localToWorld, center, size});
}

void NavMeshSourceGeometry::AddMesh(const Matrix4x4& localToWorld, const std::vector<Vector3>& meshVertices,
                                    const std::vector<int>& meshIndices) {
    const bool mirrored = IsMirrored(localToWorld);
    const int n = static_cast<int>(meshVertices.size());
    // One or two indices left over at the end are ignored, and a triangle naming a vertex that
    // does not exist is skipped while the rest is still added.
    for (std::size_t i = 0; i + 2 < meshIndices.size(); i += 3) {
        const int a = meshIndices[i], b = meshIndices[i + 1], c = meshIndices[i + 2];
        if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n) continue;
        AppendTriangle(*this, localToWorld.MultiplyPoint(meshVertices[a]),
                       localToWorld.MultiplyPoint(meshVertices[b]),
                       localToWorld.MultiplyPoint(meshVertices[c]), mirrored);
    }
}

float NavMeshPath::Length() const {
    float length = 0.0f;
    for (std::size_t i = 1; i < corners.size(); ++i)
        length += Vector3::Distance(corners[i - 1], corners[i]);
    return length;
}

// ---------------------------------------------------------------------------------------------------------
// Mesh, query and crowd

struct NavMesh::Impl {
    // Each pointer is either null or owned by this struct. The query and the crowd both refer to
    // the mesh, so they are freed before it; Detour's free functions accept null.
    dtNavMesh* mesh = nullptr;
    dtNavMeshQuery* query = nullptr;
    dtCrowd* crowd = nullptr;
    int crowdCapacity = 0;
    int polygonCount = 0;

    ~Impl() {
        FreeCrowd();
        FreeMesh();
    }
    void FreeCrowd() {
        dtFreeCrowd(crowd);
        crowd = nullptr;
        crowdCapacity = 0;
    }
    void FreeMesh() {
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(mesh);
        query = nullptr;
        mesh = nullptr;
        polygonCount = 0;
    }
};

struct NavMesh::AgentSlot {
    // Used for lookup by address; follow it only while `alive` is set, since the slot can outlast
    // a destroyed agent until the next BeforeUpdate.
    NavMeshAgent* agent = nullptr;
    Ref<NavMeshAgent> alive;
    // -1 while the agent is off the mesh or there is no crowd. It belongs to the present crowd and
    // means nothing in the next one.
    int crowdIndex = -1;
    // The agent's wanted mesh point and its polygon; sent to the crowd while the agent is not stopped.
    Vector3 targetPoint;
    dtPolyRef targetRef = 0;
    // True while the crowd holds a move target for the agent. It can be false although the agent
    // has a path, when it is stopped or has arrived.
    bool moving = false;
    bool partialAtEnd = false;
    Vector3 pathEnd;
    // The transform's stamp after the navigation last wrote it; a different stamp later shows that
    // something else moved the agent.
    std::uint64_t writtenStamp = 0;
    bool offMeshLogged = false;
    dtCrowdAgentParams params{};
};

namespace {

// Negative agent values are raised to zero and the height and ranges to a small minimum. The
// ranges grow with the radius: 0.5 gives a collision range of 6 and an optimisation range of 15.
dtCrowdAgentParams ParamsFor(const NavMeshAgent& a) {
    dtCrowdAgentParams p{};
    p.radius = std::max(a.radius, 0.0f);
    p.height = std::max(a.height, 1e-3f);
    p.maxAcceleration = std::max(a.acceleration, 0.0f);
    p.maxSpeed = std::max(a.speed, 0.0f);
    p.collisionQueryRange = std::max(p.radius * 12.0f, 1e-3f);
    p.pathOptimizationRange = std::max(p.radius * 30.0f, 1e-3f);
    p.separationWeight = 2.0f;
    p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
                    DT_CROWD_SEPARATION | (a.obstacleAvoidance ? DT_CROWD_OBSTACLE_AVOIDANCE : 0);
    p.obstacleAvoidanceType = 0;
    p.queryFilterType = 0;
    return p;
}

bool SameParams(const dtCrowdAgentParams& a, const dtCrowdAgentParams& b) {
    // The two ranges follow from the radius and the remaining fields are constant, so these five
    // decide. A new field in ParamsFor that depends on the agent must be compared here too.
    return a.radius == b.radius && a.height == b.height && a.maxAcceleration == b.maxAcceleration &&
           a.maxSpeed == b.maxSpeed && a.updateFlags == b.updateFlags;
}

/// How far from an agent's position its mesh point may be: two radii across, one height up or down.
Vector3 PlacementExtents(const NavMeshAgent& a) {
    // The minimum keeps a search box for agents of radius 0. A radius of 0.5 and a height of 2
    // search 1 to each side and 2 up and down.
    const float across = std::max(a.radius * 2.0f, 0.05f);
    return {across, std::max(a.height, 0.05f), across};
}

/// How far from a requested destination its mesh point may be.
Vector3 DestinationExtents(const NavMeshAgent& a) {
    const float across = std::max(a.radius * 10.0f, a.height * 2.0f);
    return {across, std::max(a.height * 2.0f, 0.1f), across};
}

/// Distance along the agent's corners to the end of its path; infinity while the end is out of sight.
float DistanceToEnd(const dtCrowdAgent& ca) {
    // Detour drops corners the agent has practically reached, so a moving agent without corners is
    // at its end.
    if (ca.ncorners == 0) return 0.0f;
    // The crowd keeps just the next few corners. Unless the last of them is the path's end, the
    // sum would be too short and the agent would seem to arrive early.
    if (!(ca.cornerFlags[ca.ncorners - 1] & DT_STRAIGHTPATH_END))
        return std::numeric_limits<float>::infinity();
    float d = dtVdist(ca.npos, ca.cornerVerts);
    for (int i = 1; i < ca.ncorners; ++i)
        d += dtVdist(&ca.cornerVerts[(i - 1) * 3], &ca.cornerVerts[i * 3]);
    return d;
}

bool IsPending(unsigned char targetState) {
    return targetState == DT_CROWDAGENT_TARGET_REQUESTING ||
           targetState == DT_CROWDAGENT_TARGET_WAITING_FOR_QUEUE ||
           targetState == DT_CROWDAGENT_TARGET_WAITING_FOR_PATH;
}

}  // namespace

NavMesh::NavMesh(World& world) : world_(world), impl_(std::make_unique<Impl>()) {}

NavMesh::~NavMesh() {
    for (auto& slot : agents_) {
        // An agent may outlive this object, so its pointer back is cleared; dead agents are not
        // touched.
        if (slot->alive) slot->agent->mesh_ = nullptr;
    }
}

bool NavMesh::HasMesh() const {
    return impl_->mesh != nullptr;
}

int NavMesh::PolygonCount() const {
    return impl_->polygonCount;
}

const dtNavMesh* NavMesh::DetourMesh() const {
    return impl_->mesh;
}

// Checks the input, voxelises it, lets Recast make polygons and Detour a searchable mesh. The old
// mesh and crowd are replaced only after everything has succeeded, so a failed build returns false
// and leaves the agents walking on the old one.
bool NavMesh::Build(const NavMeshSourceGeometry& geometry, const NavMeshBuildSettings& settings) {
    Log& log = world_.log();
    const int nt = geometry.triangleCount();
    const int nv = static_cast<int>(geometry.vertices.size());
    if (nt == 0 || geometry.indices.size() % 3 != 0) {
        log.Error("NavMesh build: no triangles to build from");
        return false;
    }
    for (Vector3 v : geometry.vertices) {
        if (!v.IsFinite()) {
            log.Error("NavMesh build: a vertex is not a finite number");
            return false;
        }
    }
    for (int i : geometry.indices) {
        if (i < 0 || i >= nv) {
            log.Error("NavMesh build: a triangle names vertex " + std::to_string(i) + " of " +
                      std::to_string(nv));
            return false;
        }
    }
    // A voxel size of 0 means "derive it from the radius", so both being 0 is refused: the cell
    // size would be 0 and is divided by below.
    if (!IsUsable(settings.agentRadius, true) || !IsUsable(settings.agentHeight, false) ||
        !IsUsable(settings.agentClimb, true) || !IsUsable(settings.voxelSize, true) ||
        !IsUsable(settings.minRegionArea, true) || !std::isfinite(settings.agentSlope) ||
        settings.agentSlope < 0.0f || settings.agentSlope >= 90.0f ||
        (settings.voxelSize == 0.0f && settings.agentRadius == 0.0f)) {
        log.Error("NavMesh build: the agent settings are out of range");
        return false;
    }

    rcConfig cfg{};
    // From here sizes are counted in cells. With a voxel size of 0.2, ch is 0.1; a height of 1.95
    // becomes 20 and a radius of 0.5 becomes 3, both rounded up, while a climb of 0.45 becomes 4,
    // rounded down. Rounding errors thus make the mesh stricter than the agent. Recast needs a
    // walkableHeight of at least 3.
    cfg.cs = settings.voxelSize > 0.0f ? settings.voxelSize : settings.agentRadius / 3.0f;
    cfg.ch = cfg.cs * 0.5f;
    cfg.walkableSlopeAngle = settings.agentSlope;
    cfg.walkableHeight = std::max(3, static_cast<int>(std::ceil(settings.agentHeight / cfg.ch)));
    cfg.walkableClimb = static_cast<int>(std::floor(settings.agentClimb / cfg.ch));
    cfg.walkableRadius = static_cast<int>(std::ceil(settings.agentRadius / cfg.cs));
    cfg.maxEdgeLen = static_cast<int>(12.0f * settings.agentRadius / cfg.cs);
    cfg.maxSimplificationError = 1.3f;
    // The area is given in world units and Recast counts cells: 2.1 with cells of 0.2 is 2.1 /
    // 0.04, cut to 52.
    cfg.minRegionArea = static_cast<int>(settings.minRegionArea / (cfg.cs * cfg.cs));
    cfg.mergeRegionArea = std::max(cfg.minRegionArea, static_cast<int>(20 * 20));
    cfg.maxVertsPerPoly = DT_VERTS_PER_POLYGON;
    cfg.detailSampleDist = cfg.cs * 6.0f;
    cfg.detailSampleMaxError = cfg.ch;
    // Recast reads the vertices as one packed run of floats, which the assertion below guards:
    // padding or an extra member in Vector3 would shift every coordinate.
    const float* verts = &geometry.vertices[0].x;
    static_assert(sizeof(Vector3) == 3 * sizeof(float));
    rcCalcBounds(verts, nv, cfg.bmin, cfg.bmax);
    rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
    // Multiplied as long long, since two large int sides could overflow. 3000 x 1500 is 4.5
    // million cells and is refused. Each side must also fit the 16 bits Recast uses for cell
    // coordinates.
    const long long cells = static_cast<long long>(cfg.width) * cfg.height;
    if (cells > kMaxVoxelCells || cfg.width > 0xffff || cfg.height > 0xffff) {
        log.Error("NavMesh build: " + std::to_string(cfg.width) + " x " + std::to_string(cfg.height) +
                  " voxels is too fine for this stage; raise the voxel size");
        return false;
    }
    // Recast stores span heights in a few bits; taller stages would have their upper floors
    // pressed down to the limit.
    if ((cfg.bmax[1] - cfg.bmin[1]) / cfg.ch > static_cast<float>(RC_SPAN_MAX_HEIGHT)) {
        log.Error("NavMesh build: the stage is too tall for the voxel size; raise the voxel size");
        return false;
    }
    // Very narrow geometry can round to zero cells; one column is kept so that there is a grid to
    // work on.
    cfg.width = std::max(cfg.width, 1);
    cfg.height = std::max(cfg.height, 1);

    BuildContext ctx(log);
    // Frees all of Recast's intermediate data on every way out of Build, early returns included.
    struct Owned {
        rcHeightfield* solid = rcAllocHeightfield();
        rcCompactHeightfield* chf = rcAllocCompactHeightfield();
        rcContourSet* cset = rcAllocContourSet();
        rcPolyMesh* pmesh = rcAllocPolyMesh();
        rcPolyMeshDetail* dmesh = rcAllocPolyMeshDetail();
        ~Owned() {
            rcFreeHeightField(solid);
            rcFreeCompactHeightfield(chf);
            rcFreeContourSet(cset);
            rcFreePolyMesh(pmesh);
            rcFreePolyMeshDetail(dmesh);
        }
    } b;
    // Starts as not walkable: rcMarkWalkableTriangles sets the triangles that are flat enough and
    // leaves the others as they are.
    std::vector<unsigned char> areas(static_cast<size_t>(nt), 0);
    const int* tris = geometry.indices.data();
    bool ok = b.solid && b.chf && b.cset && b.pmesh && b.dmesh &&
              rcCreateHeightfield(&ctx, *b.solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch);
    if (ok) {
        rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts, nv, tris, nt, areas.data());
        ok = rcRasterizeTriangles(&ctx, verts, nv, tris, areas.data(), nt, *b.solid, cfg.walkableClimb);
        for (const auto& solid : geometry.solids)
            RasterizeSolid(ctx, solid, cfg, *b.solid);
    }
    if (ok) {
        // The order matters. The first pass can make spans walkable, such as low kerbs within the
        // climb height; the next two take walkability away at ledges and under low ceilings. Run
        // later, the first could bring back what they removed.
        rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *b.solid);
        rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *b.solid);
        rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *b.solid);
        // Every step reads what the one before has written, and && stops at the first failure.
        // Eroding by the agent's radius keeps the mesh that far from walls, so paths can be
        // planned for the agent's centre alone.
        ok = rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *b.solid, *b.chf) &&
             rcErodeWalkableArea(&ctx, cfg.walkableRadius, *b.chf) && rcBuildDistanceField(&ctx, *b.chf) &&
             rcBuildRegions(&ctx, *b.chf, 0, cfg.minRegionArea, cfg.mergeRegionArea) &&
             rcBuildContours(&ctx, *b.chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *b.cset) &&
             rcBuildPolyMesh(&ctx, *b.cset, cfg.maxVertsPerPoly, *b.pmesh) &&
             rcBuildPolyMeshDetail(&ctx, *b.pmesh, *b.chf, cfg.detailSampleDist, cfg.detailSampleMaxError,
                                   *b.dmesh);
    }
    if (!ok) {
        log.Error("NavMesh build: Recast could not build the mesh");
        return false;
    }
    if (b.pmesh->npolys == 0) {
        log.Error("NavMesh build: nothing walkable in " + std::to_string(nt) + " triangles");
        return false;
    }
    for (int i = 0; i < b.pmesh->npolys; ++i) {
        // Replaces Recast's own area ids by the one area used here. The flag is the bit of that
        // area, matching IncludeFlags; a polygon with no flag set would be passed over by every
        // query filter.
        b.pmesh->areas[i] = kWalkableArea;
        b.pmesh->flags[i] = 1u << kWalkableArea;
    }

    dtNavMeshCreateParams params{};
    params.verts = b.pmesh->verts;
    params.vertCount = b.pmesh->nverts;
    params.polys = b.pmesh->polys;
    params.polyAreas = b.pmesh->areas;
    params.polyFlags = b.pmesh->flags;
    params.polyCount = b.pmesh->npolys;
    params.nvp = b.pmesh->nvp;
    params.detailMeshes = b.dmesh->meshes;
    params.detailVerts = b.dmesh->verts;
    params.detailVertsCount = b.dmesh->nverts;
    params.detailTris = b.dmesh->tris;
    params.detailTriCount = b.dmesh->ntris;
    // Detour wants these in world units, unlike the cell counts in cfg. The arrays above are
    // copied into `data` by dtCreateNavMeshData, so Recast's meshes need not outlive this call.
    params.walkableHeight = settings.agentHeight;
    params.walkableRadius = settings.agentRadius;
    params.walkableClimb = settings.agentClimb;
    rcVcopy(params.bmin, b.pmesh->bmin);
    rcVcopy(params.bmax, b.pmesh->bmax);
    params.cs = cfg.cs;
    params.ch = cfg.ch;
    params.buildBvTree = true;
    unsigned char* data = nullptr;
    int dataSize = 0;
    if (!dtCreateNavMeshData(&params, &data, &dataSize)) {
        log.Error("NavMesh build: the mesh has too many vertices (" + std::to_string(b.pmesh->nverts) +
                  ") for one tile; raise the voxel size");
        return false;
    }
    dtNavMesh* mesh = dtAllocNavMesh();
    dtNavMeshQuery* query = dtAllocNavMeshQuery();
    if (!mesh || !query || dtStatusFailed(mesh->init(data, dataSize, DT_TILE_FREE_DATA))) {
        if (mesh) {
            dtFreeNavMesh(mesh);
        } else {
            dtFree(data);
        }
        dtFreeNavMeshQuery(query);
        log.Error("NavMesh build: Detour could not load the mesh");
        return false;
    }
    if (dtStatusFailed(query->init(mesh, kMaxQueryNodes))) {
        // The mesh has owned `data` since its init succeeded with DT_TILE_FREE_DATA, so freeing
        // the mesh frees the data as well.
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(mesh);
        log.Error("NavMesh build: Detour could not load the mesh");
        return false;
    }

    // Nothing can fail the build any more. FreeMesh also zeroes polygonCount, so the new count is
    // set after it, and settings_ must be stored before RebuildCrowd reads the radius from it.
    impl_->FreeCrowd();
    impl_->FreeMesh();
    impl_->mesh = mesh;
    impl_->query = query;
    impl_->polygonCount = b.pmesh->npolys;
    settings_ = settings;
    RebuildCrowd(std::max<int>(kFirstCrowdCapacity, static_cast<int>(agents_.size())));
    return true;
}

// Agents keep their slots, destinations and path flags, so the next successful Build places them
// again and sends them on.
void NavMesh::Clear() {
    impl_->FreeCrowd();
    impl_->FreeMesh();
    for (auto& slot : agents_) {
        slot->crowdIndex = -1;
        slot->moving = false;
    }
}

// A Detour crowd has a fixed capacity and largest radius, so growing it means making a new one.
// The old indices die with the old crowd and are reset before anything else, also when there is no
// mesh or the creation fails.
void NavMesh::RebuildCrowd(int capacity) {
    impl_->FreeCrowd();
    for (auto& slot : agents_) {
        slot->crowdIndex = -1;
        slot->moving = false;
    }
    if (!impl_->mesh) return;
    float maxRadius = settings_.agentRadius;
    for (auto& slot : agents_) {
        if (slot->alive) maxRadius = std::max(maxRadius, slot->agent->radius);
    }
    impl_->crowd = dtAllocCrowd();
    if (!impl_->crowd || !impl_->crowd->init(capacity, std::max(maxRadius, 0.01f), impl_->mesh)) {
        impl_->FreeCrowd();
        world_.log().Error("NavMesh: could not create the agent crowd");
        return;
    }
    impl_->crowdCapacity = capacity;
    for (auto& slot : agents_) {
        if (!slot->alive) continue;
        NavMeshAgent& a = *slot->agent;
        // Each living agent is put in where its transform stands. An unfinished path is requested
        // again from its destination, because the old polygon reference belongs to the former
        // mesh.
        if (PlaceAgent(*slot, a.transform().position()) && a.hasPath_ && !a.arrived_)
            RequestDestination(a, a.destination_);
    }
}

NavMesh::AgentSlot* NavMesh::SlotOf(const NavMeshAgent& agent) {
    for (auto& slot : agents_) {
        if (slot->agent == &agent) return slot.get();
    }
    return nullptr;
}

const NavMesh::AgentSlot* NavMesh::SlotOf(const NavMeshAgent& agent) const {
    for (auto& slot : agents_) {
        if (slot->agent == &agent) return slot.get();
    }
    return nullptr;
}

void NavMesh::AddAgent(NavMeshAgent& agent) {
    if (SlotOf(agent)) return;
    auto slot = std::make_unique<AgentSlot>();
    slot->agent = &agent;
    slot->alive = &agent;
    agents_.push_back(std::move(slot));
    if (!impl_->mesh) return;  // placed when a mesh is built
    // The new agent is already in the list, so RebuildCrowd places it together with the others;
    // the 65th agent raises the capacity from 64 to 128. After a failed creation the capacity is
    // 0, so this also tries again.
    if (static_cast<int>(agents_.size()) > impl_->crowdCapacity) {
        RebuildCrowd(std::max(kFirstCrowdCapacity, impl_->crowdCapacity * 2));
    } else {
        PlaceAgent(*agents_.back(), agent.transform().position());
    }
}

void NavMesh::AddSurface(NavMeshSurface& surface) {
    // Taking it out first means a surface added twice is still listed once, and so rebuilt once
    // per frame.
    RemoveSurface(surface);
    surfaces_.emplace_back(&surface);
}

void NavMesh::RemoveSurface(NavMeshSurface& surface) {
    // Also sweeps out references to surfaces that no longer exist.
    std::erase_if(surfaces_, [&](const Ref<NavMeshSurface>& s) { return !s || s.get() == &surface; });
}

void NavMesh::RemoveAgent(NavMeshAgent& agent) {
    for (auto it = agents_.begin(); it != agents_.end(); ++it) {
        if ((*it)->agent != &agent) continue;
        if ((*it)->crowdIndex >= 0 && impl_->crowd) impl_->crowd->removeAgent((*it)->crowdIndex);
        agents_.erase(it);
        return;
    }
}

bool NavMesh::NearestAgentPoint(const NavMeshAgent& agent, Vector3 position, Vector3& outPoint) const {
    if (!impl_->query || !position.IsFinite()) return false;
    dtQueryFilter filter;
    dtPolyRef ref = 0;
    return Snap(*impl_->query, position, PlacementExtents(agent), filter, outPoint, ref);
}

// Takes the agent out of the crowd and adds it again at the nearest mesh point, which serves as a
// teleport. Its move target is lost with the old entry, so callers must request the destination
// again. On false the agent is left out of the crowd.
bool NavMesh::PlaceAgent(AgentSlot& slot, Vector3 position) {
    NavMeshAgent& agent = *slot.agent;
    if (slot.crowdIndex >= 0 && impl_->crowd) impl_->crowd->removeAgent(slot.crowdIndex);
    slot.crowdIndex = -1;
    slot.moving = false;
    Vector3 point;
    if (!impl_->crowd || !NearestAgentPoint(agent, position, point)) {
        // Logged once until the agent has been on the mesh again, so that repeated attempts do not
        // fill the log.
        if (!slot.offMeshLogged) {
            world_.log().Error(agent.gameObject().Path() +
                               ": NavMeshAgent is not close enough to the navigation mesh at " +
                               FormatPoint(position));
            slot.offMeshLogged = true;
        }
        return false;
    }
    slot.offMeshLogged = false;
    slot.params = ParamsFor(agent);
    const float pos[3] = {point.x, point.y, point.z};
    slot.crowdIndex = impl_->crowd->addAgent(pos, &slot.params);
    if (slot.crowdIndex < 0) return false;
    if (agent.updatePosition) agent.transform().SetPosition(point);
    // Read after SetPosition, which itself counts as a change; otherwise the next BeforeUpdate
    // would take this write for a move from outside.
    slot.writtenStamp = agent.transform().HierarchyStamp();
    return true;
}

bool NavMesh::WarpAgent(NavMeshAgent& agent, Vector3 position) {
    AgentSlot* slot = SlotOf(agent);
    Vector3 point;
    // The point is looked up before PlaceAgent, which removes the agent first; a target away from
    // the mesh thus leaves the agent where it is, path included.
    if (!slot || !impl_->crowd || !NearestAgentPoint(agent, position, point)) return false;
    if (!PlaceAgent(*slot, point)) return false;
    if (agent.hasPath_ && !agent.arrived_) RequestDestination(agent, agent.destination_);
    return true;
}

// Snaps the target to the mesh and makes that point the agent's destination. When no point is near
// enough it returns false and the former destination stays in force.
bool NavMesh::RequestDestination(NavMeshAgent& agent, Vector3 target) {
    AgentSlot* slot = SlotOf(agent);
    if (!slot || slot->crowdIndex < 0 || !impl_->crowd) return false;
    dtQueryFilter filter;
    Vector3 point;
    dtPolyRef ref = 0;
    if (!Snap(*impl_->query, target, DestinationExtents(agent), filter, point, ref)) return false;
    slot->targetPoint = point;
    slot->targetRef = ref;
    slot->moving = false;
    slot->partialAtEnd = false;
    agent.destination_ = point;
    agent.hasPath_ = true;
    agent.arrived_ = false;
    // A stopped agent just remembers the target; BeforeUpdate sends it to the crowd once isStopped
    // is cleared.
    if (!agent.isStopped) {
        const float pos[3] = {point.x, point.y, point.z};
        slot->moving = impl_->crowd->requestMoveTarget(slot->crowdIndex, ref, pos);
    }
    return true;
}

void NavMesh::StopAgent(NavMeshAgent& agent) {
    AgentSlot* slot = SlotOf(agent);
    // Cleared even when the agent has no slot. With hasPath_ false, BeforeUpdate does not send the
    // target again.
    agent.hasPath_ = false;
    agent.arrived_ = false;
    if (!slot) return;
    if (slot->crowdIndex >= 0 && impl_->crowd) impl_->crowd->resetMoveTarget(slot->crowdIndex);
    slot->moving = false;
}

bool NavMesh::IsOnMesh(const NavMeshAgent& agent) const {
    const AgentSlot* slot = SlotOf(agent);
    return slot && slot->crowdIndex >= 0 && impl_->crowd;
}

bool NavMesh::IsPathPending(const NavMeshAgent& agent) const {
    const AgentSlot* slot = SlotOf(agent);
    if (!slot || !slot->moving || !impl_->crowd) return false;
    return IsPending(impl_->crowd->getAgent(slot->crowdIndex)->targetState);
}

bool NavMesh::IsPathPartial(const NavMeshAgent& agent) const {
    const AgentSlot* slot = SlotOf(agent);
    if (!slot || !agent.hasPath_) return false;
    // After arrival the crowd has no target left, so the flag recorded on arrival answers. While
    // moving the crowd's own flag does; a stopped agent needs a full path search on each call.
    if (agent.arrived_) return slot->partialAtEnd;
    if (slot->moving && impl_->crowd) return impl_->crowd->getAgent(slot->crowdIndex)->partial;
    NavMeshPath path;
    return CalculatePath(agent.transform().position(), slot->targetPoint, path) &&
           path.status == NavMeshPathStatus::Partial;
}

Vector3 NavMesh::AgentVelocity(const NavMeshAgent& agent) const {
    const AgentSlot* slot = SlotOf(agent);
    if (!slot || slot->crowdIndex < 0 || !impl_->crowd) return {};
    return ToVector(impl_->crowd->getAgent(slot->crowdIndex)->vel);
}

bool NavMesh::AgentPath(const NavMeshAgent& agent, NavMeshPath& outPath) const {
    outPath = {};
    const AgentSlot* slot = SlotOf(agent);
    if (!slot || slot->crowdIndex < 0 || !impl_->crowd || !agent.hasPath_) return false;
    const dtCrowdAgent* ca = impl_->crowd->getAgent(slot->crowdIndex);
    // The crowd's target was reset on arrival, so the path is the straight piece from the agent to
    // the recorded end. It still has a length when a stopping distance halted the agent short of
    // it.
    if (agent.arrived_) {
        outPath.corners = {ToVector(ca->npos), slot->pathEnd};
        outPath.status = slot->partialAtEnd ? NavMeshPathStatus::Partial : NavMeshPathStatus::Complete;
        return true;
    }
    // The crowd has no finished route yet, or none because the agent is stopped, so one is
    // computed from the agent's present place.
    if (!slot->moving || ca->targetState != DT_CROWDAGENT_TARGET_VALID)
        return CalculatePath(ToVector(ca->npos), slot->targetPoint, outPath);
    float points[kMaxStraightPoints * 3];
    int n = 0;
    // Uses the corridor the agent is really following, which a fresh search might not reproduce.
    if (dtStatusFailed(impl_->query->findStraightPath(ca->npos, ca->corridor.getTarget(),
                                                      ca->corridor.getPath(), ca->corridor.getPathCount(),
                                                      points, nullptr, nullptr, &n, kMaxStraightPoints)))
        return false;
    for (int i = 0; i < n; ++i)
        outPath.corners.push_back(ToVector(points + 3 * i));
    outPath.status = ca->partial ? NavMeshPathStatus::Partial : NavMeshPathStatus::Complete;
    return true;
}

float NavMesh::RemainingDistance(const NavMeshAgent& agent) const {
    if (!agent.hasPath_) return 0.0f;
    // Infinity rather than 0 while the route is unknown, so that a test such as "remaining <= x"
    // does not take a waiting agent for one that has arrived.
    if (IsPathPending(agent)) return std::numeric_limits<float>::infinity();
    NavMeshPath path;
    if (!AgentPath(agent, path)) return std::numeric_limits<float>::infinity();
    return path.Length();
}

bool NavMesh::SamplePosition(Vector3 source, NavMeshHit& outHit, float maxDistance, int areaMask) const {
    outHit = {};
    // Written as a negated comparison so that a NaN distance is refused as well as a negative one.
    if (!impl_->query || !source.IsFinite() || !(maxDistance >= 0.0f) || !std::isfinite(maxDistance))
        return false;
    dtQueryFilter filter;
    filter.setIncludeFlags(IncludeFlags(areaMask));
    Vector3 point;
    dtPolyRef ref = 0;
    if (!Snap(*impl_->query, source, {maxDistance, maxDistance, maxDistance}, filter, point, ref))
        return false;
    const float distance = Vector3::Distance(source, point);
    // Snap searches a box, whose corners reach further than maxDistance: with 1, a point at (0.9,
    // 0, 0.9) is found but lies 1.27 away.
    if (distance > maxDistance) return false;
    outHit.position = point;
    outHit.distance = distance;
    outHit.hit = true;
    return true;
}

bool NavMesh::CalculatePath(Vector3 from, Vector3 to, NavMeshPath& outPath, int areaMask,
                            float searchExtent) const {
    outPath = {};
    if (!impl_->query || !from.IsFinite() || !to.IsFinite() || !(searchExtent > 0.0f)) return false;
    dtQueryFilter filter;
    filter.setIncludeFlags(IncludeFlags(areaMask));
    const Vector3 extents{searchExtent, searchExtent, searchExtent};
    Vector3 start, end;
    dtPolyRef startRef = 0, endRef = 0;
    if (!Snap(*impl_->query, from, extents, filter, start, startRef) ||
        !Snap(*impl_->query, to, extents, filter, end, endRef))
        return false;
    dtPolyRef polys[kMaxPathPolys];
    int npolys = 0;
    const float s[3] = {start.x, start.y, start.z};
    float e[3] = {end.x, end.y, end.z};
    const dtStatus status =
        impl_->query->findPath(startRef, endRef, s, e, &filter, polys, &npolys, kMaxPathPolys);
    if (dtStatusFailed(status) || npolys == 0) return false;
    // When the target cannot be reached, findPath still succeeds with a route to the polygon
    // nearest to it. The end is then moved onto that polygon, as the straight path must finish
    // inside the route.
    const bool partial = polys[npolys - 1] != endRef;
    if (partial) impl_->query->closestPointOnPoly(polys[npolys - 1], e, e, nullptr);
    float points[kMaxStraightPoints * 3];
    int n = 0;
    if (dtStatusFailed(impl_->query->findStraightPath(s, e, polys, npolys, points, nullptr, nullptr, &n,
                                                      kMaxStraightPoints)))
        return false;
    for (int i = 0; i < n; ++i)
        outPath.corners.push_back(ToVector(points + 3 * i));
    outPath.status = partial ? NavMeshPathStatus::Partial : NavMeshPathStatus::Complete;
    return true;
}

void NavMesh::SyncParams(AgentSlot& slot) {
    dtCrowdAgentParams wanted = ParamsFor(*slot.agent);
    const NavMeshAgent& a = *slot.agent;
    // Way left before the stopping distance; infinity without a target or with the end out of
    // sight, which leaves speed and avoidance as set. The braking speed is sqrt(2 * acceleration *
    // way): 8 and 1 unit give 4, 0.25 units give 2. With a radius of 0.5 avoidance ends below 2
    // units.
    const float left = slot.moving
                           ? DistanceToEnd(*impl_->crowd->getAgent(slot.crowdIndex)) - a.stoppingDistance
                           : std::numeric_limits<float>::infinity();
    // Brake so as to come to rest at the stopping distance rather than run past it.
    if (a.stoppingDistance > 0.0f && std::isfinite(left))
        wanted.maxSpeed =
            std::min(wanted.maxSpeed, std::sqrt(2.0f * wanted.maxAcceleration * std::max(left, 0.0f)));
    // Avoidance fears the walls a path may end at; the final approach goes without it.
    if (left < wanted.radius * 4.0f)
        wanted.updateFlags &= static_cast<unsigned char>(~DT_CROWD_OBSTACLE_AVOIDANCE);
    if (SameParams(wanted, slot.params)) return;
    slot.params = wanted;
    impl_->crowd->updateAgentParameters(slot.crowdIndex, &slot.params);
}

// Runs the navigation for one frame: rebuild moved surfaces, drop dead agents, pass on outside
// changes, step the crowd, write the results to the transforms. The order matters, as each part
// relies on what the earlier ones cleaned up or replaced.
void NavMesh::BeforeUpdate() {
    // Copied: a rebuild may enable or disable components.
    const std::vector<Ref<NavMeshSurface>> surfaces = surfaces_;
    for (const auto& s : surfaces) {
        if (s) s->RebuildIfMoved();
    }
    // Must come before the loops below, which follow slot->agent without checking that it is still
    // alive.
    std::erase_if(agents_, [this](const std::unique_ptr<AgentSlot>& s) {
        if (s->alive) return false;
        if (s->crowdIndex >= 0 && impl_->crowd) impl_->crowd->removeAgent(s->crowdIndex);
        return true;
    });
    // Fetched after the surfaces were rebuilt, since a rebuild frees the old crowd and makes
    // another.
    dtCrowd* crowd = impl_->crowd;
    if (!crowd) return;
    for (auto& slot : agents_) {
        NavMeshAgent& a = *slot->agent;
        // Agents off the mesh are not retried here, even if moved back onto it; WarpAgent, adding
        // them anew or a crowd rebuild places them.
        if (slot->crowdIndex < 0) continue;
        if (a.updatePosition && a.transform().HierarchyStamp() != slot->writtenStamp) {
            // Moved from outside: teleport, and carry on to the same destination.
            if (!PlaceAgent(*slot, a.transform().position())) continue;
            if (a.hasPath_ && !a.arrived_) RequestDestination(a, a.destination_);
        }
        SyncParams(*slot);
        // Stopping takes the target from the crowd but keeps hasPath_ and targetPoint, so the
        // branch below can resume the same way once isStopped is cleared.
        if (a.isStopped && slot->moving) {
            crowd->resetMoveTarget(slot->crowdIndex);
            slot->moving = false;
        } else if (!a.isStopped && a.hasPath_ && !a.arrived_ && !slot->moving) {
            const float pos[3] = {slot->targetPoint.x, slot->targetPoint.y, slot->targetPoint.z};
            slot->moving = crowd->requestMoveTarget(slot->crowdIndex, slot->targetRef, pos);
        }
    }
    const float dt = world_.time().deltaTime();
    // With game time halted the agents stand still, yet the changes above have already reached the
    // crowd.
    if (dt <= 0.0f) return;
    crowd->update(dt, nullptr);
    for (auto& slot : agents_) {
        if (slot->crowdIndex < 0) continue;
        NavMeshAgent& a = *slot->agent;
        const dtCrowdAgent* ca = crowd->getAgent(slot->crowdIndex);
        Transform& t = a.transform();
        if (a.updatePosition) t.SetPosition(ToVector(ca->npos));
        // Height is left out so that agents stay upright on slopes. Below 0.001 units per second
        // the direction is too weak to turn by, and the agent keeps its heading.
        const Vector3 flat{ca->vel[0], 0.0f, ca->vel[2]};
        if (a.updateRotation && flat.sqrMagnitude() > 1e-6f) {
            t.SetRotation(
                Quaternion::RotateTowards(t.rotation(), Quaternion::LookRotation(flat), a.angularSpeed * dt));
        }
        // Taken after both position and rotation are written, for the same reason as in
        // PlaceAgent.
        slot->writtenStamp = t.HierarchyStamp();
        if (!slot->moving) continue;
        if (ca->targetState == DT_CROWDAGENT_TARGET_FAILED) {
            crowd->resetMoveTarget(slot->crowdIndex);
            slot->moving = false;
            // Gives the path up; with hasPath_ still set, the next frame would request the same
            // failing target again.
            a.hasPath_ = false;
            continue;
        }
        if (ca->targetState != DT_CROWDAGENT_TARGET_VALID) continue;
        // Without a stopping distance, 2% of the radius counts as arrived: 0.01 for a radius of
        // 0.5, and 0.001 at the least.
        const float arriveWithin = std::max(a.stoppingDistance, std::max(a.radius, 0.05f) * 0.02f);
        if (DistanceToEnd(*ca) <= arriveWithin) {
            const Vector3 end =
                ca->ncorners == 0 ? ToVector(ca->npos) : ToVector(&ca->cornerVerts[(ca->ncorners - 1) * 3]);
            // Kept for AgentPath and IsPathPartial, which answer from these two values after
            // arrival. hasPath_ stays set; it is arrived_ that keeps the target from being
            // requested again.
            slot->pathEnd = end;
            slot->partialAtEnd = ca->partial;
            crowd->resetMoveTarget(slot->crowdIndex);
            slot->moving = false;
            a.arrived_ = true;
        }
    }
}

}  // namespace rs
