// The route "/zorls/:id/computer": an agent's cloud computer on a page of its own.
import { useParams } from "react-router";
import { ComputerView } from "../../remote/ComputerView";

export default function ComputerPage() {
  const { id = "" } = useParams();
  return <ComputerView zorlId={id} />;
}
